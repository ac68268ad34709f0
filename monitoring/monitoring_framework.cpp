/*
 * Collects health data of the process and logs it periodically. Services and clients register by
 * name and get a fixed position in a 64-bit field; later updates look up that position, flip bits
 * atomically and adjust the counters. Timing samples go into windows that each status print takes
 * and empties, while global minima and maxima persist. Two periodic calls drive the output: one
 * prints the status line, the other the mapping from names to positions that is needed to read the
 * bitfields. Registration must come before any update for the same name.
 */
#include "monitoring/monitoring_framework.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "timing/timed_callback.h"

#ifndef TSRO_VERSION_TEXT
#error "TSRO_VERSION_TEXT is set by monitoring/CMakeLists.txt"
#endif

namespace monitoring_framework {
namespace {

// Checked after an entry is appended, so a logged chunk may exceed this by up to one entry.
constexpr std::size_t kFlushLength = 1000;

// Stays set once noteStartFailed has run; updateClientDestroyed then reports clients that never
// connected as information, not as a warning.
std::atomic<bool> g_StartFailed{false};

// Installed in the timer worker while the instance lives; the timer worker calls it with its list
// mutex held, which is fine because the size text has a leaf lock of its own.
void ForwardTimedCallbackSize(const std::string& size) { MonitoringFramework::updateTimedCallbackSize(size); }

// The registered index (or slot) of a name, read under the registry's mutex.
std::optional<std::uint8_t> FindSlot(std::mutex& mutex, const std::map<std::string, std::uint8_t>& map,
                                     const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = map.find(name);
    if (found == map.end()) {
        return std::nullopt;
    }
    // Copied out, so callers use it without the lock. It stays valid because entries are never
    // erased or renumbered in this code.
    return found->second;
}

// Prints no leading zeros: with only the first service offered the text is 0x8000000000000000,
// with only bit 1 set it is 0x2. The longest text, 18 characters and the terminator, fits the
// buffer.
std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, value);
    return text;
}

// count must not be zero; callers handle empty windows first. A sum of 5 over 2 samples gives
// 2.50.
std::string Average(std::uint64_t sum, std::size_t count) {
    const float average = static_cast<float>(sum) / static_cast<float>(count);
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(average));
    return text;
}

// position must be below 64, as a larger shift is undefined. The 64-bit operand matters too, since
// a plain int could not reach the upper bits.
std::uint64_t Bit(unsigned position) noexcept { return std::uint64_t{1} << position; }

}  // namespace

// Kept outside the instance so that the timer worker can report a size without calling
// getInstance, which would wait while the constructor is still running.
MonitoringFramework::TimedCallbackSize& MonitoringFramework::timedCallbackSize() {
    static TimedCallbackSize size;
    return size;
}

MonitoringFramework& MonitoringFramework::getInstance() {
    static MonitoringFramework instance;
    return instance;
}

MonitoringFramework::MonitoringFramework()
    : m_StatusCall([this] { PrintStatusLog(); }, kStatusPeriodMs, "MonitoringFrameworkStatus"),
      m_ServiceMappingCall([this] { PrintServiceMapping(); }, kServiceMappingPeriodMs,
                           "MonitoringFrameworkServiceMapping"),
      m_Logger(ara::log::CreateLogger("FMon", "Monitoring Framework")) {
    m_Logger.LogInfo() << "Creating FMon Instance";
    perfect_timing::SetTimedCallbackSizeReporter(&ForwardTimedCallbackSize);
    // Started in the body, not in the initializer list, because a print may run at once on another
    // thread and needs the registries and the logger to exist.
    m_StatusCall.Start();
    m_ServiceMappingCall.Start();
}

MonitoringFramework::~MonitoringFramework() {
    // The prints use the registries and windows, which go before the periodic calls (declared
    // first) would stop by themselves: stop them here, waiting for a print in flight.
    m_StatusCall.Stop();
    m_ServiceMappingCall.Stop();
    perfect_timing::SetTimedCallbackSizeReporter(nullptr);
    m_Logger.LogInfo() << "Destroying FMon Instance";
}

// ---- services ---------------------------------------------------------------------------------

void MonitoringFramework::registerService(const string& name) {
    bool full = false;
    bool inserted = false;
    {
        std::lock_guard<std::mutex> lock(m_ServiceMutex);
        const std::uint8_t registered = m_ServicesRegistered.load();
        // Checked before the name is looked up, so with a full registry even a known name is
        // reported as too many services.
        if (registered >= kMaxServices) {
            full = true;
        } else {
            // emplace leaves an existing entry alone, so a duplicate keeps its first index and
            // does not use up a new one. Indexes therefore run without gaps in order of
            // registration.
            inserted = m_ServiceMap.emplace(name, registered).second;
            if (inserted) {
                m_ServicesRegistered.store(static_cast<std::uint8_t>(registered + 1));
            }
        }
    }
    // Logging waits until the mutex is released, so lookups by other threads are not held up by
    // it.
    if (full) {
        m_Logger.LogWarn()
            << "Error while registering new Service: to many services registered. Bitfield length exceeded!";
    } else if (!inserted) {
        m_Logger.LogWarn() << "Error while registering Service." << name << "already registered";
    }
}

void MonitoringFramework::updateServiceOffered(const string& name) {
    const auto slot = FindSlot(m_ServiceMutex, m_ServiceMap, name);
    if (!slot) {
        // Bit 1 marks that some offer report went wrong, whether the name was unknown or already
        // offered. Nothing here clears it for its own sake, so it stays visible in later status
        // lines.
        m_ServiceBitfield.fetch_or(Bit(1));
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Service" << name << "was not found in map!";
        return;
    }
    // Indexes count down from the top bit: index 0 is bit 63, index 3 is bit 60.
    const std::uint64_t bit = Bit(63U - *slot);
    // fetch_or returns the previous value, so of several concurrent callers only the one that
    // really set the bit goes on to raise the counter.
    if ((m_ServiceBitfield.fetch_or(bit) & bit) != 0) {
        m_ServiceBitfield.fetch_or(Bit(1));
        m_Logger.LogWarn() << "Service" << name << "already offered!";
        return;
    }
    m_ServicesOffered.fetch_add(1);
}

void MonitoringFramework::updateServiceDestroyed(const string& name) {
    const auto slot = FindSlot(m_ServiceMutex, m_ServiceMap, name);
    if (!slot) {
        // Bit 0 is the counterpart of bit 1 for failed destroy reports.
        m_ServiceBitfield.fetch_or(Bit(0));
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Service" << name << "was not found in map!";
        return;
    }
    const std::uint64_t bit = Bit(63U - *slot);
    // Clears and tests in one atomic step, so the counter is lowered once per offer and cannot
    // drop below zero through repeated calls.
    if ((m_ServiceBitfield.fetch_and(~bit) & bit) == 0) {
        m_ServiceBitfield.fetch_or(Bit(0));
        m_Logger.LogWarn() << "Service" << name << "was not offered in the first place!";
        return;
    }
    m_ServicesOffered.fetch_sub(1);
}

// ---- clients ----------------------------------------------------------------------------------

void MonitoringFramework::registerClient(const string& name) {
    bool full = false;
    bool inserted = false;
    {
        std::lock_guard<std::mutex> lock(m_ClientMutex);
        const std::uint8_t registered = m_ClientsRegistered.load();
        if (registered >= kMaxClients) {
            full = true;
        } else {
            // A client takes two bits, so slots advance by two: the third client gets slot 4, with
            // bit 59 for found and bit 58 for subscribed.
            inserted = m_ClientMap.emplace(name, static_cast<std::uint8_t>(2U * registered)).second;
            if (inserted) {
                m_ClientsRegistered.store(static_cast<std::uint8_t>(registered + 1));
            }
        }
    }
    if (full) {
        m_Logger.LogWarn()
            << "Error while registering new Client: to many clients registered. Bitfield length exceeded!";
        return;
    }
    bool lossInserted = false;
    {
        // Taken after m_ClientMutex is released; the two are not nested anywhere here, so they
        // need no lock order. A duplicate name reaches this point as well, keeps its loss count
        // and logs both warnings.
        std::lock_guard<std::mutex> lock(m_LossMutex);
        lossInserted = m_LossMap.emplace(name, std::uint16_t{0}).second;
    }
    if (!inserted) {
        m_Logger.LogWarn() << "Error while registering Client." << name << "already registered";
    }
    if (!lossInserted) {
        m_Logger.LogWarn() << "Error while registering Client - Insert to LossMap." << name
                           << "already present in map!";
    }
}

void MonitoringFramework::updateClientFound(const string& name) {
    const auto slot = FindSlot(m_ClientMutex, m_ClientMap, name);
    if (!slot) {
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Client" << name << "was not found in map!";
        return;
    }
    const std::uint64_t found = Bit(63U - *slot);
    if ((m_ClientBitfield.fetch_or(found) & found) != 0) {
        m_Logger.LogWarn() << "Service" << name << "was already registered as found.";
    }
}

void MonitoringFramework::updateClientSubscribed(const string& name) {
    const auto slot = FindSlot(m_ClientMutex, m_ClientMap, name);
    if (!slot) {
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Client" << name << "was not found in map!";
        return;
    }
    // The subscribed bit sits directly below the found bit of the same client.
    const std::uint64_t subscribed = Bit(62U - *slot);
    if ((m_ClientBitfield.fetch_or(subscribed) & subscribed) != 0) {
        m_Logger.LogWarn() << "Client" << name << ": service was already subscribed!";
        return;
    }
    m_ClientsSubscribed.fetch_add(1);
}

// Clears only the found bit and counts the loss. The subscribed bit and counter are left as they
// are until updateClientDestroyed.
void MonitoringFramework::updateClientLost(const string& name) {
    const auto slot = FindSlot(m_ClientMutex, m_ClientMap, name);
    if (!slot) {
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Client" << name << "was not found in map!";
        return;
    }
    const std::uint64_t found = Bit(63U - *slot);
    if ((m_ClientBitfield.fetch_and(~found) & found) == 0) {
        m_Logger.LogWarn() << "Client" << name << ": service was already lost!";
        return;
    }
    bool counted = false;
    {
        std::lock_guard<std::mutex> lock(m_LossMutex);
        if (const auto loss = m_LossMap.find(name); loss != m_LossMap.end()) {
            // Stops at 65535 instead of wrapping to 0, which would read as no losses.
            if (loss->second < UINT16_MAX) {
                ++loss->second;
            }
            counted = true;
        }
    }
    if (!counted) {
        m_Logger.LogWarn() << "Client" << name << ": was not found in loss map!";
    }
}

void MonitoringFramework::updateClientDestroyed(const string& name) {
    const auto slot = FindSlot(m_ClientMutex, m_ClientMap, name);
    if (!slot) {
        m_Logger.LogWarn() << "Error in" << __PRETTY_FUNCTION__ << ": Client" << name << "was not found in map!";
        return;
    }
    const std::uint64_t found = Bit(63U - *slot);
    const std::uint64_t subscribed = Bit(62U - *slot);
    // Both bits go in one operation, and the old value shows which were set. The counter can thus
    // be lowered only if this call removed the subscription.
    const std::uint64_t before = m_ClientBitfield.fetch_and(~(found | subscribed));
    if ((before & (found | subscribed)) == 0) {
        m_Logger.WithLevel(g_StartFailed.load() ? ara::log::LogLevel::kInfo : ara::log::LogLevel::kWarn)
            << "Client" << name << ": server was not found or subscribed to or already destroyed!";
        return;
    }
    if ((before & subscribed) != 0) {
        m_ClientsSubscribed.fetch_sub(1);
    }
}

void MonitoringFramework::noteStartFailed() noexcept { g_StartFailed.store(true); }

// ---- measurements -----------------------------------------------------------------------------

// Compare-and-swap, so that a concurrent sample cannot undo a larger maximum.
void MonitoringFramework::RaiseMax(std::atomic<std::uint64_t>& max, std::uint64_t value) noexcept {
    std::uint64_t current = max.load();
    // A failed exchange reloads current, so the loop retries only while value is still larger.
    // With max 5 and samples 8 and 9 racing, 9 remains whichever thread gets in first.
    while (value > current && !max.compare_exchange_weak(current, value)) {
    }
}

void MonitoringFramework::LowerMin(std::atomic<std::uint64_t>& min, std::uint64_t value) noexcept {
    std::uint64_t current = min.load();
    while (value < current && !min.compare_exchange_weak(current, value)) {
    }
}

void MonitoringFramework::updateEventProcessingTime(unsigned long const& ms) {
    {
        // The lock covers only the window, whose count, sum and extremes must change together. The
        // global extremes are atomics and are updated after it.
        std::lock_guard<std::mutex> lock(m_EventMutex);
        m_EventWindow.Add(ms);
    }
    RaiseMax(m_EventMax, ms);
    LowerMin(m_EventMin, ms);
}

void MonitoringFramework::updatePDUProcessingTime(unsigned long const& ms) {
    {
        std::lock_guard<std::mutex> lock(m_PduMutex);
        m_PduWindow.Add(ms);
    }
    RaiseMax(m_PduMax, ms);
    LowerMin(m_PduMin, ms);
}

void MonitoringFramework::updateStartupTime(const TimePoint& start, const TimePoint& now) {
    const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    // A now earlier than start would be negative and turn into a huge unsigned number, so it is
    // stored as 0.
    m_StartupDurationMs.store(duration > 0 ? static_cast<std::uint64_t>(duration) : 0U);
    // start must come from steady_clock, since getLogTimeSinceStartup subtracts it from that
    // clock's time.
    m_StartTimeNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
}

void MonitoringFramework::updateTimestampsMain(const TimePoint& now) {
    std::lock_guard<std::mutex> lock(m_MainLoopMutex);
    // Grows by one entry per call until getLogMainLoop takes the vector.
    m_MainLoopWindow.push_back(now);
}

void MonitoringFramework::updateTimedCallbackSize(const string& size) {
    auto& stored = timedCallbackSize();
    std::lock_guard<std::mutex> lock(stored.mutex);
    stored.value = size;
}

// ---- status line ------------------------------------------------------------------------------

std::string MonitoringFramework::getLogVersionNumber() { return std::string("TRL:") + TSRO_VERSION_TEXT; }

std::string MonitoringFramework::getLogNumberOfServicesOffered() const {
    return "Srv:" + std::to_string(m_ServicesOffered.load()) + "/" + std::to_string(m_ServicesRegistered.load());
}

std::string MonitoringFramework::getLogBitfieldServicesOffered() const { return Hex(m_ServiceBitfield.load()); }

std::string MonitoringFramework::getLogNumberOfClientsSubscribed() const {
    return "Cli:" + std::to_string(m_ClientsSubscribed.load()) + "/" + std::to_string(m_ClientsRegistered.load());
}

std::string MonitoringFramework::getLogBitfieldClients() const { return Hex(m_ClientBitfield.load()); }

std::string MonitoringFramework::getLogStartupTime() const {
    return "Startup:" + std::to_string(m_StartupDurationMs.load()) + "ms";
}

std::string MonitoringFramework::getLogTimeSinceStartup() const {
    const std::int64_t startNs = m_StartTimeNs.load();
    // Zero stands for no start time recorded yet.
    if (startNs == 0) {
        return "Exectime:0s";
    }
    const std::int64_t nowNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::int64_t elapsed = std::max<std::int64_t>(nowNs - startNs, 0);
    const std::int64_t minutes = elapsed / 60000000000LL;
    // Whole seconds minus the full minutes: 125.7 s elapsed gives 2 minutes and 125 - 120 = 5
    // seconds. Minutes are not carried into hours.
    const std::int64_t seconds = elapsed / 1000000000LL - minutes * 60;
    return "Exectime:" + std::to_string(minutes) + "min" + std::to_string(seconds) + "s";
}

void MonitoringFramework::ProcessingWindow::Add(std::uint64_t ms) noexcept {
    ++count;
    sum += ms;
    min = std::min(min, ms);
    max = std::max(max, ms);
}

std::string MonitoringFramework::ProcessingSection(const ProcessingWindow& window, std::uint64_t globalMin,
                                                   std::uint64_t globalMax) {
    std::string text;
    // An empty window has no meaningful extremes, and its average would divide by zero.
    if (window.count == 0) {
        text = "min:-ms max:-ms avg:-ms ";
    } else {
        text = "min:" + std::to_string(window.min) + "ms max:" + std::to_string(window.max) +
               "ms avg:" + Average(window.sum, window.count) + "ms ";
    }
    // UINT64_MAX is the minimum's state before any sample, so this one test covers both global
    // values.
    if (globalMin == UINT64_MAX) {
        text += "globalMin:-ms globalMax:-ms";
    } else {
        text += "globalMin:" + std::to_string(globalMin) + "ms globalMax:" + std::to_string(globalMax) + "ms";
    }
    return text;
}

std::string MonitoringFramework::getLogEventProcessing() {
    ProcessingWindow window;
    {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        // Swapping in a fresh window starts the next period, so each sample lands in exactly one
        // report. An extra call to this method would take samples away from the next status line.
        std::swap(window, m_EventWindow);
    }
    return "Event: " + ProcessingSection(window, m_EventMin.load(), m_EventMax.load());
}

std::string MonitoringFramework::getLogPDUProcessing() {
    ProcessingWindow window;
    {
        std::lock_guard<std::mutex> lock(m_PduMutex);
        std::swap(window, m_PduWindow);
    }
    return "PDU: " + ProcessingSection(window, m_PduMin.load(), m_PduMax.load());
}

std::string MonitoringFramework::getLogMainLoop() {
    std::vector<TimePoint> stamps;
    {
        std::lock_guard<std::mutex> lock(m_MainLoopMutex);
        // Takes all stamps and leaves an empty vector. The gap between the last stamp of this
        // period and the first of the next is therefore not measured.
        stamps.swap(m_MainLoopWindow);
    }
    // A gap needs two stamps; a single one is dropped along with the window.
    if (stamps.size() < 2) {
        return "main: max:-ms avg:-ms iterations:-";
    }
    std::uint64_t maxGap = 0;
    std::uint64_t sum = 0;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(stamps[i] - stamps[i - 1]).count();
        // Stamps may be stored out of order when threads compete for the lock; such a negative gap
        // counts as 0.
        const std::uint64_t ms = gap > 0 ? static_cast<std::uint64_t>(gap) : 0U;
        maxGap = std::max(maxGap, ms);
        sum += ms;
    }
    // There is one gap fewer than stamps: stamps at 0, 10 and 40 ms give max 30, avg 40 / 2 =
    // 20.00 and 3 iterations.
    return "main: max:" + std::to_string(maxGap) + "ms avg:" + Average(sum, stamps.size() - 1) +
           "ms iterations:" + std::to_string(stamps.size());
}

void MonitoringFramework::PrintStatusLog() {
    std::string line;
    // A braced list is evaluated from left to right, so the sections are gathered in print order.
    // Building it also empties the event, main loop and PDU windows.
    for (const std::string& section :
         {getLogVersionNumber(), getLogNumberOfServicesOffered(), getLogBitfieldServicesOffered(),
          getLogNumberOfClientsSubscribed(), getLogBitfieldClients(), getLogStartupTime(), getLogTimeSinceStartup(),
          getLogEventProcessing(), getLogMainLoop(), getLogPDUProcessing()}) {
        line += section;
        line += " # ";
    }
    line += "CaBa:";
    {
        auto& stored = timedCallbackSize();
        // Held just for the append. The timer worker takes this lock while holding its own list
        // mutex, so nothing that could need that mutex, logging included, should run inside.
        std::lock_guard<std::mutex> lock(stored.mutex);
        line += stored.value;
    }
    m_Logger.LogInfo() << line;
}

// ---- service map ------------------------------------------------------------------------------

void MonitoringFramework::LogServiceOverview() {
    std::map<std::string, std::uint8_t> services;
    {
        std::lock_guard<std::mutex> lock(m_ServiceMutex);
        // Works on a copy, so registration is not blocked while the log is written.
        services = m_ServiceMap;
    }
    std::string text = "S:";
    // The map is sorted by name, so indexes appear out of numerical order.
    for (const auto& [name, index] : services) {
        text += std::to_string(index) + "=" + name + "; ";
        if (text.size() > kFlushLength) {
            m_Logger.LogInfo() << text;
            text.clear();
        }
    }
    m_Logger.LogInfo() << text;
}

void MonitoringFramework::LogClientOverview() {
    std::map<std::string, std::uint8_t> clients;
    std::map<std::string, std::uint16_t> losses;
    {
        std::lock_guard<std::mutex> lock(m_ClientMutex);
        clients = m_ClientMap;
    }
    {
        // Locked separately from the client map, so a client registered in between may lack a loss
        // entry; its count is then left out below.
        std::lock_guard<std::mutex> lock(m_LossMutex);
        losses = m_LossMap;
    }
    std::string text = "C:";
    for (const auto& [name, slot] : clients) {
        if (const auto loss = losses.find(name); loss != losses.end()) {
            // Losses come before the slot: 2|4=name means two losses for the client in slot 4.
            text += std::to_string(loss->second) + "|";
        }
        text += std::to_string(slot) + "=" + name + "; ";
        if (text.size() > kFlushLength) {
            m_Logger.LogInfo() << text;
            text.clear();
        }
    }
    // Empty when the last entry has just triggered a flush. Without any clients the bare prefix is
    // still logged.
    if (!text.empty()) {
        m_Logger.LogInfo() << text;
    }
}

void MonitoringFramework::PrintServiceMapping() {
    LogServiceOverview();
    LogClientOverview();
}

}  // namespace monitoring_framework

/*
 * Carries a log message from its stream to stderr and the test sinks. BeginMessage hands out a
 * text buffer, the Render overloads append arguments to it, and EndMessage or FlushMessage passes
 * it to Emit, which builds the line, charges the context's budget and delivers it. Two
 * process-wide objects hold the shared state: the registry has names, levels and loggers, the
 * output has sinks and budgets. Each has its own mutex, and the code here releases the registry's
 * before it takes the output's. InitLogging belongs before the first CreateLogger, because a
 * logger takes the default level only when it is made.
 */
#include "ara/log/logging.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "ara/log/line_budget.h"
#include "ara/log/sink.h"

namespace ara::log {
namespace {

struct Registry {
    std::mutex mutex;
    // Lines written before InitLogging carry this placeholder, so the app id field is never
    // missing from them.
    std::string appId{"----"};                                            // guarded by mutex
    LogLevel defaultLevel{LogLevel::kInfo};                               // guarded by mutex
    bool initialised{false};                                              // guarded by mutex
    // std::less<> lets find take a string_view without building a string. Entries are never
    // erased: callers keep references to the loggers, and the output keys its budgets by their
    // addresses.
    std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;  // guarded by mutex
};

// Never destroyed: objects with static storage (the timer worker among them) log from their
// destructors at process exit.
Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

struct Sink {
    LineSink write;
    bool budgeted;  // sees what stderr sees, under the contexts' budgets
};

// The mutex is held for the whole delivery of a line, so lines of different threads do not mix.
// The sinks run under it too: a sink that logs would lock it a second time.
struct Output {
    std::mutex mutex;
    std::vector<Sink> sinks;  // guarded by mutex
    // True keeps lines from stderr; the sinks still get them.
    bool quiet{false};        // guarded by mutex
    // Few contexts, made once each: a short search per line.
    std::map<const Logger*, detail::LineBudget> budgets;  // guarded by mutex
};

// Never destroyed, as the registry: late destructors and the report at exit still write through
// it.
Output& GetOutput() {
    static Output* output = new Output;
    return *output;
}

const char* LevelWord(LogLevel level) noexcept {
    switch (level) {
        case LogLevel::kFatal:
            return "fatal";
        case LogLevel::kError:
            return "error";
        case LogLevel::kWarn:
            return "warn";
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kDebug:
            return "debug";
        case LogLevel::kVerbose:
            return "verbose";
        // No default label, so that a compiler can warn of a level without a word.
        case LogLevel::kOff:
            break;
    }
    return "off";
}

// Returns a copy, so that the registry's mutex is free again before the caller locks the output.
std::string AppId() {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return registry.appId;
}

// write() may take only part of the line, so the loop goes on from where it stopped. A call
// interrupted by a signal is repeated; on another error the rest of the line is dropped, as there
// is nowhere left to report it.
void WriteAll(const std::string& line) noexcept {
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// "<seconds>.<six digits of microseconds>", the text of "%lld.%06lld" for a time since boot,
// without the cost of a formatted print on every line.
std::string_view Stamp(char (&out)[40], long long us) noexcept {
    // In C++ the remainder of a negative number is negative, and the digit loop below needs one
    // from 0 up.
    if (us < 0) {
        const int n = std::snprintf(out, sizeof out, "%lld.%06lld", us / 1000000, us % 1000000);
        return std::string_view(out, n > 0 ? static_cast<std::size_t>(n) : 0u);
    }
    // The seconds of a 64-bit microsecond count have at most 13 digits, so the point and six more
    // digits fit in the 40 characters.
    char* at = std::to_chars(out, out + 24, us / 1000000).ptr;
    *at++ = '.';
    long long micro = us % 1000000;
    // Fills the six places from the right, which gives the leading zeros: 12000345 us leaves micro
    // = 345, written as 5, 4, 3, 0, 0, 0, and the text is "12.000345".
    for (int digit = 5; digit >= 0; --digit) {
        at[digit] = static_cast<char>('0' + micro % 10);
        micro /= 10;
    }
    return std::string_view(out, static_cast<std::size_t>(at + 6 - out));
}

// A test's clock instead of the steady clock, or null.
std::atomic<detail::LineBudget::Clock::time_point (*)()> g_Clock{nullptr};

// The capture's TextOf and ContextOf find their fields by counting the spaces set here, so the app
// id and the context id must not contain one.
std::string Line(std::chrono::steady_clock::time_point now, const std::string& appId, const Logger& logger,
                 LogLevel level, std::string_view text) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    char stamp[40];
    std::string line;
    // Room for the fields before the text in the usual case; a longer context id only makes the
    // string grow.
    line.reserve(text.size() + 48);
    line.append(Stamp(stamp, static_cast<long long>(us)))
        .append(" ")
        .append(appId)
        .append(" ")
        .append(logger.ContextId())
        .append(" ");
    line.append(LevelWord(level)).append(" ").append(text);
    return line;
}

std::chrono::steady_clock::time_point Now() noexcept {
    // Read once into a local: a second load could return null if the clock is reset between the
    // test and the call.
    const auto clock = g_Clock.load(std::memory_order_relaxed);
    return clock != nullptr ? clock() : std::chrono::steady_clock::now();
}

// The warn line with the count of a context's lines dropped over its budget.
std::string ReportLine(std::chrono::steady_clock::time_point now, const std::string& appId, const Logger& logger,
                       std::uint64_t dropped) {
    // The largest 64-bit count has 20 digits.
    char count[24];
    const auto end = std::to_chars(count, count + sizeof count, dropped).ptr;
    // fixed text
    return Line(now, appId, logger, LogLevel::kWarn,
                "Log lines of this context dropped over its budget: " + std::string(count, end));
}

void Emit(const Logger& logger, LogLevel level, const std::string& text) noexcept {
    try {
        // Taken before the output's mutex, so a thread that waits for it can deliver an older
        // stamp after a newer one. The bucket's refill ignores a time that is not later than its
        // last.
        const auto now = Now();
        const std::string appId = AppId();
        std::string line = Line(now, appId, logger, level, text);

        auto& output = GetOutput();
        std::lock_guard<std::mutex> lock(output.mutex);
        // The budget is charged only if stderr or a budgeted sink is there to receive the line; a
        // quiet capture of every line uses up no tokens.
        bool anyBudgeted = !output.quiet;
        for (const auto& sink : output.sinks) {
            anyBudgeted = anyBudgeted || sink.budgeted;
        }
        detail::LineBudget::Verdict verdict{true, 0};
        if (anyBudgeted) {
            // Asked once per line, however many outputs there are, since Admit takes tokens and
            // clears the count. With 3 lines dropped and 1.5 tokens left, this line needs 2, so it
            // is dropped as the fourth; at 2 tokens the next one passes and its report says 4.
            verdict = output.budgets[&logger].Admit(level, now);
        }
        std::string report;
        if (verdict.reportDropped > 0) {
            report = ReportLine(now, appId, logger, verdict.reportDropped);
        }
        for (const auto& sink : output.sinks) {
            // Such a sink gets the line even when the verdict drops it, and no report, because it
            // has missed nothing.
            if (!sink.budgeted) {
                sink.write(line);
            } else if (verdict.write) {
                if (!report.empty()) {
                    sink.write(report);
                }
                sink.write(line);
            }
        }
        // Comes after the sinks because it changes the line: the report is put in front and a
        // newline at the end, so that both go to stderr in one buffer. The sinks get them as two
        // calls without newlines.
        if (!output.quiet && verdict.write) {
            if (!report.empty()) {
                report.push_back('\n');
                line.insert(0, report);
            }
            line.push_back('\n');
            WriteAll(line);
        }
    } catch (...) {
        // Logging never throws into the caller; a line lost to a failed allocation is acceptable.
    }
}

// std::to_chars ignores the locale and gives a floating-point value its shortest text that reads
// back the same, at most 24 characters for a double.
template <typename T>
std::string Decimal(T value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// 0: no override; otherwise a level that every context uses instead of its own (test capture).
// Written under the registry's mutex.
std::atomic<std::uint8_t> g_LevelOverride{0};

}  // namespace

namespace detail {

struct LevelAccess {
    // Sets the level in force from the override or, if that is 0, from the logger's own level.
    // With own level 4 and override 6 the threshold is 6; m_Level stays 4, so clearing the
    // override brings 4 back. Callers hold the registry's mutex, which keeps the two reads and the
    // store together.
    static void Apply(Logger& logger) noexcept {
        const std::uint8_t override = g_LevelOverride.load(std::memory_order_relaxed);
        std::atomic_ref<std::uint8_t>(logger.m_Threshold)
            .store(override != 0 ? override
                                 : std::atomic_ref<std::uint8_t>(logger.m_Level).load(std::memory_order_relaxed),
                   std::memory_order_relaxed);
    }
    static void SetOverride(std::uint8_t level) noexcept {
        auto& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Stored before the loop and under the same mutex as creation: a logger is either in the
        // map and updated here, or made later and reads the new value in its constructor.
        g_LevelOverride.store(level, std::memory_order_relaxed);
        for (auto& entry : registry.loggers) {
            Apply(*entry.second);
        }
    }
};

// `quiet` applies to the whole output, not to this sink: the latest call decides for all of them.
void AddSink(LineSink sink, bool quiet, bool budgeted) {
    auto& output = GetOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    output.sinks.push_back(Sink{std::move(sink), budgeted});
    output.quiet = quiet;
}

void SetClock(LineBudget::Clock::time_point (*now)()) noexcept { g_Clock.store(now, std::memory_order_relaxed); }

// At exit, the counts that no line carried: a context flooded to the end (a shut-down after a
// flood) writes nothing more that would. Other threads may still log; their lines queue on the
// output's mutex like any others.
void ReportPendingDrops() noexcept {
    try {
        const auto now = Now();
        const std::string appId = AppId();
        auto& output = GetOutput();
        std::lock_guard<std::mutex> lock(output.mutex);
        for (auto& [logger, budget] : output.budgets) {
            // Taking the count clears it, so a second call does not report the same lines again.
            const std::uint64_t dropped = budget.TakePending();
            if (dropped == 0) {
                continue;
            }
            // This line bypasses Admit and costs no token; an empty bucket cannot hold it back.
            std::string report = ReportLine(now, appId, *logger, dropped);
            for (const auto& sink : output.sinks) {
                if (sink.budgeted) {
                    sink.write(report);
                }
            }
            if (!output.quiet) {
                report.push_back('\n');
                WriteAll(report);
            }
        }
    } catch (...) {
    }
}

// Removes every sink, whoever added it. Once it returns no sink is running, since they run under
// this mutex, so a capture may then free what its sink wrote to. The budgets keep their tokens and
// counts.
void ClearSinks() {
    auto& output = GetOutput();
    std::lock_guard<std::mutex> lock(output.mutex);
    output.sinks.clear();
    output.quiet = false;
}

// kOff has the value 0, which means no override, so passing it acts like ClearLevelOverride.
void SetLevelOverride(LogLevel level) noexcept { LevelAccess::SetOverride(static_cast<std::uint8_t>(level)); }
void ClearLevelOverride() noexcept { LevelAccess::SetOverride(0); }

}  // namespace detail

// ---- messages ----------------------------------------------------------------------------------

namespace detail {

// Owned by one LogStream from BeginMessage to EndMessage. The logger is not owned and must outlive
// it.
struct Message {
    const Logger* logger;
    LogLevel level;
    std::string text;
};

namespace {

// A thread's finished message, kept with its text's capacity for the next one. Once the thread's
// own objects are destroyed at its exit, messages are made and freed one by one.
constexpr std::size_t kKeptCapacity = 4096;
struct SpareMessage {
    Message* message = nullptr;
    ~SpareMessage();
};
// Has no destructor, so it can still be read after t_Spare is destroyed, when other objects of the
// thread may log.
thread_local bool t_SpareGone = false;
thread_local SpareMessage t_Spare;
SpareMessage::~SpareMessage() {
    t_SpareGone = true;
    delete message;
    message = nullptr;
}

// The space goes in only after existing text, so a line never starts with a separator from here.
// If memory runs out the argument is lost, and the message goes on with what it has.
void Append(Message* message, std::string_view argument) noexcept {
    try {
        if (!message->text.empty()) {
            message->text.push_back(' ');
        }
        message->text.append(argument);
    } catch (...) {
    }
}

}  // namespace

Message* BeginMessage(const Logger& logger, LogLevel level) noexcept {
    Message* message = nullptr;
    if (!t_SpareGone) {
        // Empties the slot: a second message begun on this thread while the first is open, such as
        // by a function called for one of its arguments, gets a buffer of its own.
        message = std::exchange(t_Spare.message, nullptr);
    }
    if (message == nullptr) {
        message = new (std::nothrow) Message{};
        if (message == nullptr) {
            return nullptr;  // the line is lost, as one whose text cannot be allocated
        }
    }
    message->logger = &logger;
    message->level = level;
    return message;
}

void EndMessage(Message* message) noexcept {
    Emit(*message->logger, message->level, message->text);
    message->text.clear();
    // Keeps at most one message per thread. If a nested message has already filled the slot this
    // one is freed, and so is one whose text grew past the limit, so that a single large dump does
    // not hold its memory for the thread's life.
    if (!t_SpareGone && t_Spare.message == nullptr && message->text.capacity() <= kKeptCapacity) {
        t_Spare.message = message;
    } else {
        delete message;
    }
}

// The message keeps its logger and level for the text that follows. The stream's end still calls
// EndMessage, which writes a line even if nothing was added since.
void FlushMessage(Message* message) noexcept {
    Emit(*message->logger, message->level, message->text);
    message->text.clear();
}

void Render(Message* message, bool value) noexcept { Append(message, value ? "true" : "false"); }

// unsigned long and unsigned long long are distinct types even at equal width, as are long and
// long long, so each needs its own overload for a call to be unambiguous.
#define TSRO_LOG_DECIMAL(T) \
    void Render(Message* message, T value) noexcept { Append(message, Decimal(value)); }
// The 8-bit types come out as numbers, not characters: 65 gives "65", while the char overload
// gives "A".
TSRO_LOG_DECIMAL(std::uint8_t)
TSRO_LOG_DECIMAL(std::uint16_t)
TSRO_LOG_DECIMAL(std::uint32_t)
TSRO_LOG_DECIMAL(unsigned long)
TSRO_LOG_DECIMAL(unsigned long long)
TSRO_LOG_DECIMAL(std::int8_t)
TSRO_LOG_DECIMAL(std::int16_t)
TSRO_LOG_DECIMAL(std::int32_t)
TSRO_LOG_DECIMAL(long)
TSRO_LOG_DECIMAL(long long)
TSRO_LOG_DECIMAL(float)
TSRO_LOG_DECIMAL(double)
#undef TSRO_LOG_DECIMAL

void Render(Message* message, char value) noexcept { Append(message, std::string_view(&value, 1)); }

void Render(Message* message, const char* value) noexcept {
    // A string_view must not be built from a null pointer.
    Append(message, value != nullptr ? std::string_view(value) : std::string_view("(null)"));
}

void Render(Message* message, std::string_view value) noexcept { Append(message, value); }

void Render(Message* message, LogHex64 value) noexcept {
    // Holds "0x", 16 digits and the terminator, 19 characters in all: 255 gives
    // "0x00000000000000ff".
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%016llx", static_cast<unsigned long long>(value.value));
    Append(message, buffer);
}

// Bytes 10, 255 and 0 give "0a ff 00". A null buffer or a size of 0 gives an empty argument.
void Render(Message* message, LogRawBuffer value) noexcept {
    try {
        std::string hex;
        const auto* bytes = static_cast<const unsigned char*>(value.buffer);
        if (bytes != nullptr) {
            hex.reserve(value.size * 3);
            for (std::uint32_t i = 0; i < value.size; ++i) {
                // A space, two digits and the terminator.
                char byte[4];
                std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", bytes[i]);
                hex.append(byte);
            }
        }
        Append(message, hex);
    } catch (...) {
    }
}

}  // namespace detail

// ---- Logger ----------------------------------------------------------------------------------

Logger::Logger(std::string contextId, std::string description, LogLevel level)
    : m_ContextId(std::move(contextId)),
      m_Description(std::move(description)),
      m_Level(static_cast<std::uint8_t>(level)),
      m_Threshold(m_Level) {
    // An override in force replaces the threshold just set, so a context first used during a
    // capture is captured at the capture's level.
    detail::LevelAccess::Apply(*this);  // made under the registry's mutex
}

void Logger::SetLogLevel(LogLevel level) noexcept {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Stored first, because Apply reads it. Under an override the new level is kept but takes
    // effect only when the override is cleared.
    std::atomic_ref<std::uint8_t>(m_Level).store(static_cast<std::uint8_t>(level), std::memory_order_relaxed);
    detail::LevelAccess::Apply(*this);
}

// The context's own level, not the one in force: during a capture IsLogEnabled may answer
// differently.
LogLevel Logger::GetLogLevel() const noexcept {
    return static_cast<LogLevel>(std::atomic_ref<const std::uint8_t>(m_Level).load(std::memory_order_relaxed));
}

// ---- free functions --------------------------------------------------------------------------

void InitLogging(std::string appId, std::string /*appDescription*/, LogLevel appDefaultLevel, LogMode /*mode*/,
                 std::string /*directoryPath*/) {
    auto& registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.initialised) {
        return;
    }
    registry.initialised = true;
    // At most four characters: "GATEWAY" becomes "GATE".
    registry.appId = appId.substr(0, 4);
    // Applies to loggers created from now on; existing ones keep their level.
    registry.defaultLevel = appDefaultLevel;
    // At the start of the run, before the objects with static storage it makes (the timer worker,
    // the monitoring): it runs after their destructors have logged.
    std::atexit(&detail::ReportPendingDrops);
}

Logger& CreateLogger(std::string_view contextId, std::string_view description) {
    LogLevel level;
    {
        // The lock ends with this block, before the overload below takes the same mutex, which is
        // not recursive.
        auto& registry = GetRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        level = registry.defaultLevel;
    }
    return CreateLogger(contextId, description, level);
}

Logger& CreateLogger(std::string_view contextId, std::string_view description, LogLevel level) {
    auto& registry = GetRegistry();
    // Held over both search and insertion, so that two threads asking for the same new id get one
    // logger.
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.loggers.find(contextId);
    if (found != registry.loggers.end()) {
        // The first call for an id decides: the description and level of a later one are ignored.
        return *found->second;
    }
    auto logger = std::make_unique<Logger>(std::string(contextId), std::string(description), level);
    // Taken before the move below, which hands over the pointer and leaves the logger where it is.
    Logger& result = *logger;
    registry.loggers.emplace(std::string(contextId), std::move(logger));
    return result;
}

namespace {
Logger& DefaultLogger() {
    // Looked up once; later calls do not take the registry's mutex. A first use before InitLogging
    // fixes this context at the initial default level, info.
    static Logger& logger = CreateLogger("DFLT", "default context");
    return logger;
}
}  // namespace

LogStream LogFatal() noexcept { return DefaultLogger().LogFatal(); }
LogStream LogError() noexcept { return DefaultLogger().LogError(); }
LogStream LogWarn() noexcept { return DefaultLogger().LogWarn(); }
LogStream LogInfo() noexcept { return DefaultLogger().LogInfo(); }
LogStream LogDebug() noexcept { return DefaultLogger().LogDebug(); }
LogStream LogVerbose() noexcept { return DefaultLogger().LogVerbose(); }

}  // namespace ara::log

#include "monitoring/someip_monitor.h"

#include <cstdio>

namespace SomeipMonitoring_services {

// Id of the next monitor; atomic so that owners built on several threads still get distinct ids.
std::atomic<std::uint16_t> g_id{0};

namespace {
constexpr std::size_t kFlushLength = 1000;
}  // namespace

std::map<unsigned short, std::reference_wrapper<SomeipMonitor>> SomeipMonitor::s_instMap;
constinit std::mutex SomeipMonitor::s_instMapMutex{};
std::unique_ptr<perfect_timing::PeriodicCall> SomeipMonitor::s_pPeriodicCall;
constinit std::once_flag SomeipMonitor::s_startOnce{};

ara::log::Logger& SomeipMonitor::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("SMon", "Someip monitoring");
    return logger;
}

// The name is set before the monitor is listed, so the print never sees it half-written.
SomeipMonitor::SomeipMonitor(std::string prettyFunction)
    : m_Id(g_id.fetch_add(1)), m_Name(PrettyFuncToName(std::move(prettyFunction))) {
    // Started outside the registry lock: scheduling takes the timer worker's list mutex.
    std::call_once(s_startOnce, [] {
        s_pPeriodicCall = std::make_unique<perfect_timing::PeriodicCall>([] { PrintAllLogs(); }, kPrintAllPeriodMs,
                                                                         "SomeipMonitorAll");
        s_pPeriodicCall->Start();
    });
    {
        std::lock_guard<std::mutex> lock(s_instMapMutex);
        s_instMap.emplace(m_Id, std::ref(*this));
    }
    GetLogger().LogInfo() << " SomeipMonitor Constructor name: " << m_Name << " with Id: " << m_Id;
}

SomeipMonitor::~SomeipMonitor() {
    {
        std::lock_guard<std::mutex> lock(s_instMapMutex);
        // After 65536 monitors ids repeat; a monitor that could not be listed leaves the entry alone.
        if (const auto found = s_instMap.find(m_Id); found != s_instMap.end() && &found->second.get() == this) {
            s_instMap.erase(found);
        }
    }
    GetLogger().LogInfo() << "SomeipMonitor Destructor : " << m_Name;
    // Not under the registry lock: Stop waits for a print in flight, which holds it.
    if (s_pPeriodicCall) {
        s_pPeriodicCall->Stop();
    }
}

std::string SomeipMonitor::PrettyFuncToName(string s) {
    if (s.empty()) {
        GetLogger().LogError() << "Called with empty string: " << __PRETTY_FUNCTION__;
        return {};
    }
    std::string result = s.substr(0, s.find('<'));
    result += "-";
    const std::size_t open = s.find('[');
    if (open == std::string::npos) {
        GetLogger().LogInfo() << "Fail in PrettyFuncToName string-construct";
        return result;
    }
    std::string part = s.substr(open);
    part = part.substr(0, part.find('>'));
    if (const std::size_t colon = part.rfind(':'); colon != std::string::npos) {
        part = part.substr(colon + 1);
    }
    return result + part;
}

std::string SomeipMonitor::FourDigitsToString(std::uint64_t value) const {
    if (value > 9999) {
        return "----";
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(value));
    return text;
}

std::string SomeipMonitor::GetLogs() {
    const std::uint64_t rec = m_RecCounter.load();
    const std::uint64_t proc = m_ProcCounter.load();
    const std::uint64_t update = m_UpdateCounter.load();
    const std::uint64_t dRec = rec - m_LastRec;
    const std::uint64_t dProc = proc - m_LastProc;
    const std::uint64_t dUpdate = update - m_LastUpdate;
    if (dRec == 0 && dProc == 0 && dUpdate == 0) {
        return {};
    }
    m_LastRec = rec;
    m_LastProc = proc;
    m_LastUpdate = update;
    return "Someip-'" + m_Name + "' ->" + " REC: " + FourDigitsToString(dRec) +
           " and PROC: " + FourDigitsToString(dProc) + " and UPDATE: " + FourDigitsToString(dUpdate) + " since last | ";
}

void SomeipMonitor::PrintAllLogs() {
    std::lock_guard<std::mutex> lock(s_instMapMutex);
    std::string text;
    bool logged = false;
    for (auto& [id, monitor] : s_instMap) {
        text += monitor.get().GetLogs();
        if (text.size() > kFlushLength) {
            GetLogger().LogInfo() << text;
            text.clear();
            logged = true;
        }
    }
    if (!text.empty()) {
        GetLogger().LogInfo() << text;
    } else if (!logged) {
        GetLogger().LogInfo() << " no Someip's have been received";
    }
}

}  // namespace SomeipMonitoring_services

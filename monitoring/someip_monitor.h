// Traffic counters of one SOME/IP field on the gateway's client side (consumed-service fields and
// Set-only fields). A periodic print on the timer worker logs, every 10 s, the growth of the
// counters of every monitor that saw traffic.
#ifndef TSRO_MONITORING_SOMEIP_MONITOR_H
#define TSRO_MONITORING_SOMEIP_MONITOR_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ara/log/logging.h"
#include "timing/periodic_call.h"

namespace SomeipMonitoring_services {

class SomeipMonitor final {
public:
    using string = std::string;

    static constexpr std::uint32_t kPrintAllPeriodMs = 10000;

    // `prettyFunction` is the owner's constructor signature (__PRETTY_FUNCTION__), which names the
    // monitor. The first monitor of the process starts the periodic print.
    explicit SomeipMonitor(std::string prettyFunction);
    // Unregisters the monitor and stops the periodic print for good.
    ~SomeipMonitor();
    SomeipMonitor(const SomeipMonitor&) = delete;
    SomeipMonitor& operator=(const SomeipMonitor&) = delete;

    // This monitor's part of the periodic line; empty when no counter moved since the last call.
    std::string GetLogs();
    // The periodic print; callable directly as well.
    static void PrintAllLogs();

    // Template name, "-", and the last name component of the first template argument list after
    // the "[with ...]" part, e.g. "SomeIpClientField-chargeModes".
    std::string PrettyFuncToName(string s);
    std::string FourDigitsToString(std::uint64_t value) const;

    static ara::log::Logger& GetLogger();

    std::uint16_t GetId() const noexcept { return m_Id; }
    const std::string& GetName() const noexcept { return m_Name; }

    // Incremented by the owner on the communication runtime's threads, read by the print.
    std::atomic<std::uint64_t> m_RecCounter{0};
    std::atomic<std::uint64_t> m_ProcCounter{0};
    std::atomic<std::uint64_t> m_UpdateCounter{0};

private:
    static std::map<unsigned short, std::reference_wrapper<SomeipMonitor>> s_instMap;  // guarded by s_instMapMutex
    static std::mutex s_instMapMutex;
    static std::unique_ptr<perfect_timing::PeriodicCall> s_pPeriodicCall;  // set once under s_startOnce
    static std::once_flag s_startOnce;

    const std::uint16_t m_Id;
    const std::string m_Name;
    // Used by whoever calls GetLogs; the periodic print calls it under s_instMapMutex.
    std::uint64_t m_LastRec{0};
    std::uint64_t m_LastProc{0};
    std::uint64_t m_LastUpdate{0};
};

}  // namespace SomeipMonitoring_services

#endif  // TSRO_MONITORING_SOMEIP_MONITOR_H

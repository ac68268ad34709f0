// Reception statistics of one received PDU id. All live monitors are listed in one registry,
// which two periodic prints on the timer worker read: every 10 s the counts of every PDU that
// arrived since the previous line, every 300 s the bus name of every monitored PDU.
#ifndef TSRO_MONITORING_PDU_MONITOR_H
#define TSRO_MONITORING_PDU_MONITOR_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ara/log/logging.h"
#include "timing/periodic_call.h"

namespace monitoring_services {

// Final, so that the non-virtual destructor is always the right one.
class PduMonitor final {
public:
    static constexpr std::uint32_t kPrintAllPeriodMs = 10000;
    static constexpr std::uint32_t kPrintNamesPeriodMs = 300000;

    // Registers the monitor; the first monitor of the process starts the two periodic prints.
    explicit PduMonitor(unsigned short pduId);
    // Unregisters the monitor and stops both periodic prints for good.
    ~PduMonitor();
    PduMonitor(const PduMonitor&) = delete;
    PduMonitor& operator=(const PduMonitor&) = delete;

    // Counted by the PDU's owner; each returns the new count.
    std::uint64_t IncrementReceived() noexcept { return m_ReceivedCounter.fetch_add(1) + 1; }
    std::uint64_t IncrementProcessed() noexcept { return m_ProcessedCounter.fetch_add(1) + 1; }

    // Long text of the growth since the last call; empty when neither counter moved.
    virtual std::string GetLogs();
    // Compact text of the growth since the last call; empty when nothing was received.
    virtual std::string GetShortLog();
    // Writes GetLogs() at debug level when it is not empty.
    void PrintLogs();

    // The two periodic prints; callable directly as well.
    static void PrintAllLogs();
    static void PrintPduNames();

    std::string FourDigitsToString(std::uint64_t value) const;
    std::string ThreeDigitsToString(std::uint64_t value) const;

    static ara::log::Logger& GetLogger();

    unsigned short GetPduId() const noexcept { return m_PduId; }
    const std::string& GetPduName() const noexcept { return m_PduName; }

    // Written by the receive thread, read by the prints.
    std::atomic<std::uint64_t> m_ReceivedCounter{0};
    std::atomic<std::uint64_t> m_ProcessedCounter{0};

private:
    static std::map<unsigned short, std::reference_wrapper<PduMonitor>> s_instMap;  // guarded by s_instMapMutex
    static std::mutex s_instMapMutex;
    static std::unique_ptr<perfect_timing::PeriodicCall> s_pPeriodicCall;  // set once under s_startOnce
    static std::unique_ptr<perfect_timing::PeriodicCall> m_PrintNames;     // set once under s_startOnce
    static std::once_flag s_startOnce;

    const unsigned short m_PduId;
    const std::string m_PduName;
    // Used by whoever calls GetLogs/GetShortLog; the periodic prints call them under s_instMapMutex.
    std::uint64_t m_LastLogsReceived{0};
    std::uint64_t m_LastLogsProcessed{0};
    std::uint64_t m_LastShortReceived{0};
    std::uint64_t m_LastShortProcessed{0};
};

}  // namespace monitoring_services

#endif  // TSRO_MONITORING_PDU_MONITOR_H

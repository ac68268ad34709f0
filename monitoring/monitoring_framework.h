// Process-wide statistics of the gateway: offered services, consumed-service clients, PDU and
// event processing times, main-loop timing and the timer worker's backlog. Nothing reads them but
// the log: a status line every 10 s and a service map every 30 s, both on the timer worker.
#ifndef TSRO_MONITORING_MONITORING_FRAMEWORK_H
#define TSRO_MONITORING_MONITORING_FRAMEWORK_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ara/log/logging.h"
#include "timing/periodic_call.h"

namespace monitoring_framework {

// The time since `start` in whole milliseconds (cut, not rounded): what the processing-time
// figures take.
inline unsigned long WholeMsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<unsigned long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Every operation may be called from any thread. All mutexes here are leaf locks: nothing is
// called back and no other lock is taken while one is held.
class MonitoringFramework final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // The name the operations give their text parameters, so that their signature traces read
    // "(const string&)".
    using string = std::string;

    static constexpr std::uint32_t kStatusPeriodMs = 10000;
    static constexpr std::uint32_t kServiceMappingPeriodMs = 30000;
    static constexpr std::uint8_t kMaxServices = 62;  // bits 63..2; bits 1 and 0 are error flags
    static constexpr std::uint8_t kMaxClients = 32;   // two bits each: found 63-slot, subscribed 62-slot

    // The single instance, created by the first call; its creation writes the first status line
    // and service map at once on the timer worker.
    static MonitoringFramework& getInstance();

    MonitoringFramework(const MonitoringFramework&) = delete;
    MonitoringFramework& operator=(const MonitoringFramework&) = delete;
    ~MonitoringFramework();

    // Services, by the name the service uses for every call.
    void registerService(const string& name);
    void updateServiceOffered(const string& name);
    void updateServiceDestroyed(const string& name);

    // Consumed-service clients, by the client name.
    void registerClient(const string& name);
    void updateClientFound(const string& name);
    void updateClientSubscribed(const string& name);
    void updateClientLost(const string& name);
    void updateClientDestroyed(const string& name);
    // The start failed before it ran: a client destroyed with it was never found, as expected,
    // which updateClientDestroyed then says at info.
    static void noteStartFailed() noexcept;

    // Processing times in whole milliseconds.
    void updateEventProcessingTime(unsigned long const& ms);
    void updatePDUProcessingTime(unsigned long const& ms);

    void updateStartupTime(const TimePoint& start, const TimePoint& now);
    void updateTimestampsMain(const TimePoint& now);

    // The timer worker's number of pending entries as decimal text.
    static void updateTimedCallbackSize(const string& size);

    // The two periodic outputs; public so that they can also be written on demand.
    void PrintStatusLog();
    void PrintServiceMapping();

    // Sections of the status line.
    static std::string getLogVersionNumber();
    std::string getLogNumberOfServicesOffered() const;
    std::string getLogBitfieldServicesOffered() const;
    std::string getLogNumberOfClientsSubscribed() const;
    std::string getLogBitfieldClients() const;
    std::string getLogStartupTime() const;
    std::string getLogTimeSinceStartup() const;
    // These three take and empty their window.
    std::string getLogEventProcessing();
    std::string getLogMainLoop();
    std::string getLogPDUProcessing();

private:
    MonitoringFramework();

    // The processing times of one status-line interval, kept as what the line shows of them: a
    // window is reported for every PDU, so it must not grow with the traffic.
    struct ProcessingWindow {
        std::size_t count = 0;
        std::uint64_t sum = 0;
        std::uint64_t min = UINT64_MAX;
        std::uint64_t max = 0;
        void Add(std::uint64_t ms) noexcept;
    };

    static std::string ProcessingSection(const ProcessingWindow& window, std::uint64_t globalMin,
                                         std::uint64_t globalMax);
    static void RaiseMax(std::atomic<std::uint64_t>& max, std::uint64_t value) noexcept;
    static void LowerMin(std::atomic<std::uint64_t>& min, std::uint64_t value) noexcept;
    void LogServiceOverview();
    void LogClientOverview();

    perfect_timing::PeriodicCall m_StatusCall;
    perfect_timing::PeriodicCall m_ServiceMappingCall;

    std::map<std::string, std::uint8_t> m_ServiceMap;  // guarded by m_ServiceMutex; name -> index
    std::map<std::string, std::uint8_t> m_ClientMap;   // guarded by m_ClientMutex; name -> slot (2 x number)
    std::map<std::string, std::uint16_t> m_LossMap;    // guarded by m_LossMutex; name -> times lost

    // Written under m_ServiceMutex (so that the limit check and the index cannot race), read anywhere.
    std::atomic<std::uint8_t> m_ServicesOffered{0};
    std::atomic<std::uint8_t> m_ServicesRegistered{0};
    std::atomic<std::uint64_t> m_ServiceBitfield{0};

    std::atomic<std::uint8_t> m_ClientsSubscribed{0};
    std::atomic<std::uint8_t> m_ClientsRegistered{0};  // written under m_ClientMutex
    std::atomic<std::uint64_t> m_ClientBitfield{0};

    std::atomic<std::uint64_t> m_EventMax{0};
    std::atomic<std::uint64_t> m_EventMin{UINT64_MAX};
    std::atomic<std::uint64_t> m_PduMax{0};
    std::atomic<std::uint64_t> m_PduMin{UINT64_MAX};

    // Steady-clock nanoseconds since the clock's epoch; 0 until reported. Kept as a number so that
    // the main thread's report and the timer worker's read need no lock.
    std::atomic<std::int64_t> m_StartTimeNs{0};
    std::atomic<std::uint64_t> m_StartupDurationMs{0};

    std::vector<TimePoint> m_MainLoopWindow;  // guarded by m_MainLoopMutex
    ProcessingWindow m_PduWindow;             // guarded by m_PduMutex
    ProcessingWindow m_EventWindow;           // guarded by m_EventMutex

    std::mutex m_ServiceMutex;
    std::mutex m_ClientMutex;
    std::mutex m_LossMutex;
    std::mutex m_MainLoopMutex;
    std::mutex m_PduMutex;
    std::mutex m_EventMutex;

    ara::log::Logger& m_Logger;

    // The timer worker reports its size from static objects too, so the value lives in a
    // function-local static (initialised on first use, whatever the order of static init).
    struct TimedCallbackSize {
        std::mutex mutex;
        std::string value{"0"};  // guarded by mutex
    };
    static TimedCallbackSize& timedCallbackSize();
};

}  // namespace monitoring_framework

#endif  // TSRO_MONITORING_MONITORING_FRAMEWORK_H

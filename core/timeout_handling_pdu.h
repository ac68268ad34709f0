// Per received PDU id: filters repeated payloads, supervises the PDU's timeout and calls the
// receivers registered for the id (see core/lock_order.h for the locks).
#ifndef TSRO_CORE_TIMEOUT_HANDLING_PDU_H
#define TSRO_CORE_TIMEOUT_HANDLING_PDU_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ara/log/logging.h"
#include "ara/stdtypes/std_types.h"
#include "classic_stack/ComStack_Types.h"
#include "core/pdu_receiver.h"
#include "monitoring/pdu_monitor.h"
#include "timing/timeout.h"

namespace timeout_handling {

// How an expired timeout hands its receivers' dispatch to the timer worker (never run inside the
// expiry callback itself, see core/lock_order.h). The product always schedules on the worker; a
// test may install another function for a scope, to hold the worker inside an expiry.
using DispatchScheduler = void (*)(std::function<void()> dispatch);
void ScheduleOnWorker(std::function<void()> dispatch);

class ScopedDispatchScheduler final {
public:
    explicit ScopedDispatchScheduler(DispatchScheduler scheduler) noexcept;
    ~ScopedDispatchScheduler();
    ScopedDispatchScheduler(const ScopedDispatchScheduler&) = delete;
    ScopedDispatchScheduler& operator=(const ScopedDispatchScheduler&) = delete;

private:
    DispatchScheduler m_Previous;
};

class Pdu final {
public:
    explicit Pdu(const PduIdType& id);
    ~Pdu();
    Pdu(const Pdu&) = delete;
    Pdu& operator=(const Pdu&) = delete;
    Pdu(Pdu&&) = delete;
    Pdu& operator=(Pdu&&) = delete;

    // Registration, before any reception (main thread).
    void AddSrv(const std::shared_ptr<PduReceiver>& receiver);
    // One reception (receive thread, stack mutex held by the caller).
    void OnPduReceived(const PduInfoType* info);
    // The timeout dispatch: tells every receiver (stack mutex held; on the timer worker, or on the
    // receive thread by the next reception when that comes first).
    void OnTimeOutReceived();
    // True when the payload equals the previous one; always keeps the newest payload.
    ara::stdtypes::Boolean IsUnchangedPDU_memcmp(const PduInfoType* info);
    // (supervised, timeout ms) of the compiled-in table, (false, 0) for an id without a row.
    std::pair<bool, unsigned int> GetTimeout(const PduIdType& id) const;

    static ara::log::Logger& GetLogger();

    // PDU id -> (supervised, timeout in ms).
    static const std::map<const unsigned short, std::pair<bool, unsigned int>> m_PduTimeoutsMap;

private:
    // Lets a deferred timeout dispatch reach this object only while it is alive.
    struct TimeoutGate {
        std::mutex mutex;
        Pdu* pdu;  // guarded by mutex; null once the Pdu is being destroyed
    };

    void ScheduleTimeoutDispatch();

    const PduIdType m_Id;
    std::vector<std::shared_ptr<PduReceiver>> m_Receivers;  // fixed after registration
    std::unique_ptr<perfect_timing::Timeout> m_Timeout;     // supervised ids only
    std::unique_ptr<monitoring_services::PduMonitor> m_Monitor;
    std::atomic<bool> m_TimedOut{false};        // set by the timeout dispatch, taken by the next reception
    std::atomic<bool> m_TimeoutPending{false};  // expired, not dispatched yet: the next of the two runs it
    std::vector<std::uint8_t> m_Payload;        // guarded by m_PayloadMutex
    bool m_HasPayload{false};                   // guarded by m_PayloadMutex
    std::mutex m_PayloadMutex;
    std::mutex m_DispatchMutex;  // held while receivers run
    std::shared_ptr<TimeoutGate> m_Gate;
};

}  // namespace timeout_handling

#endif  // TSRO_CORE_TIMEOUT_HANDLING_PDU_H

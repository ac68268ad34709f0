// Per received PDU id: filters repeated payloads, supervises the PDU's timeout and calls the
// receivers registered for the id (see core/lock_order.h for the locks).
#ifndef TSRO_CORE_TIMEOUT_HANDLING_PDU_H
#define TSRO_CORE_TIMEOUT_HANDLING_PDU_H

#include <atomic>
#include <cstdint>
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
    // The timeout dispatch: tells every receiver (timer worker, stack mutex held).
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
    std::atomic<bool> m_TimedOut{false};         // set by the timeout dispatch, taken by the next reception
    std::atomic<std::uint64_t> m_Receptions{0};  // lets a late timeout dispatch see a newer reception
    std::vector<std::uint8_t> m_Payload;         // guarded by m_PayloadMutex
    bool m_HasPayload{false};                    // guarded by m_PayloadMutex
    std::mutex m_PayloadMutex;
    std::mutex m_DispatchMutex;  // held while receivers run
    std::shared_ptr<TimeoutGate> m_Gate;
};

}  // namespace timeout_handling

#endif  // TSRO_CORE_TIMEOUT_HANDLING_PDU_H

#include "core/timeout_handling_pdu.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <initializer_list>

#include "classic_stack/Rte_Adaption.h"
#include "os/lock_profile.h"
#include "rk/com/exceptions.h"
#include "timing/timed_callback.h"

namespace timeout_handling {
namespace {

struct TimeoutRow {
    unsigned int ms;
    std::initializer_list<unsigned short> ids;
};

// The rows, by timeout, generated from the PDU facts of the communication matrix.
#include "core/timeout_rows.inc"

std::map<const unsigned short, std::pair<bool, unsigned int>> BuildTimeoutMap() {
    std::map<const unsigned short, std::pair<bool, unsigned int>> map;
    for (const auto& row : kTimeoutRows) {
        for (const unsigned short id : row.ids) {
            map.emplace(id, std::make_pair(true, row.ms));
        }
    }
    return map;
}

std::atomic<DispatchScheduler> g_DispatchScheduler{&ScheduleOnWorker};

}  // namespace

void ScheduleOnWorker(std::function<void()> dispatch) {
    perfect_timing::TimedCallback::getGlobalInstance().Schedule(std::move(dispatch), perfect_timing::SteadyNowNs());
}

ScopedDispatchScheduler::ScopedDispatchScheduler(DispatchScheduler scheduler) noexcept
    : m_Previous(g_DispatchScheduler.exchange(scheduler)) {}

ScopedDispatchScheduler::~ScopedDispatchScheduler() { g_DispatchScheduler.store(m_Previous); }

const std::map<const unsigned short, std::pair<bool, unsigned int>> Pdu::m_PduTimeoutsMap = BuildTimeoutMap();

ara::log::Logger& Pdu::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("PDU", "PDU base class");
    return logger;
}

Pdu::Pdu(const PduIdType& id)
    : m_Id(id),
      m_Monitor(std::make_unique<monitoring_services::PduMonitor>(id)),
      m_Gate(std::make_shared<TimeoutGate>()) {
    m_Gate->pdu = this;
    GetLogger().LogInfo() << "timeout_handling::Pdu::Pdu(const PduIdType&)"
                          << "this:" << ara::log::LogHex64{reinterpret_cast<std::uintptr_t>(this)} << "PDU Id:" << m_Id;
    const auto [supervised, ms] = GetTimeout(id);
    if (supervised) {
        GetLogger().LogInfo() << "timeout_handling::Pdu::Pdu(const PduIdType&)"
                              << "Registered PDU: " << m_Id << "with timeout:" << static_cast<std::uint32_t>(ms);
        m_Timeout = std::make_unique<perfect_timing::Timeout>([this] { ScheduleTimeoutDispatch(); }, ms);
    }
}

Pdu::~Pdu() {
    GetLogger().LogInfo() << "timeout_handling::Pdu::~Pdu()"
                          << "PduId:" << m_Id;
    // Stop everything that can still call into this object before its members go: first a
    // deferred dispatch (waits for one in flight), then the timeout itself.
    {
        std::lock_guard<std::mutex> lock(m_Gate->mutex);
        m_Gate->pdu = nullptr;
    }
    m_Timeout.reset();
    {
        std::lock_guard<std::mutex> lock(m_PayloadMutex);
        m_Payload.clear();
        m_HasPayload = false;
    }
    m_Monitor.reset();
    m_Receivers.clear();
}

void Pdu::AddSrv(const std::shared_ptr<PduReceiver>& receiver) {
    if (!receiver) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    m_Receivers.push_back(receiver);
}

std::pair<bool, unsigned int> Pdu::GetTimeout(const PduIdType& id) const {
    const auto found = m_PduTimeoutsMap.find(id);
    if (found == m_PduTimeoutsMap.end()) {
        return {false, 0};
    }
    return found->second;
}

void Pdu::OnPduReceived(const PduInfoType* info) {
    if (info == nullptr) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    // Refresh waits for an expiry callback in flight. An expiry not dispatched yet is dispatched
    // here, before this reception, so the receivers never hear of a timeout after a reception
    // that followed it (the deferred dispatch then finds nothing to do).
    if (m_Timeout) {
        m_Timeout->Refresh();
    }
    if (m_TimeoutPending.exchange(false)) {
        OnTimeOutReceived();
    }
    const bool timedOut = m_TimedOut.exchange(false);

    std::lock_guard<std::mutex> dispatch(m_DispatchMutex);
    const std::uint64_t received = m_Monitor->IncrementReceived();
    GetLogger().LogDebug() << "Received PDU " << m_Id << " (received counter: " << received << " )";

    const bool unchanged = IsUnchangedPDU_memcmp(info);
    if (!unchanged || timedOut) {
        for (const auto& receiver : m_Receivers) {
            try {
                receiver->OnPduReceived(m_Id, false);
            } catch (const rk::com::Transport_exception& e) {
                GetLogger().LogError() << "Transport exception: " << e.error_code() << " in " << __PRETTY_FUNCTION__;
            } catch (...) {
                GetLogger().LogError() << "Undefined exception in " << __PRETTY_FUNCTION__;
            }
        }
        const std::uint64_t processed = m_Monitor->IncrementProcessed();
        GetLogger().LogDebug() << "Processed PDU " << m_Id << " (processed counter: " << processed << " )";
    } else {
        GetLogger().LogDebug() << "Rejected PDU " << m_Id << " (payload is pointless) ";
    }
}

ara::stdtypes::Boolean Pdu::IsUnchangedPDU_memcmp(const PduInfoType* info) {
    if (info == nullptr) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return false;
    }
    const std::size_t length = info->SduDataPtr != nullptr ? info->SduLength : 0;
    std::lock_guard<std::mutex> lock(m_PayloadMutex);
    const bool unchanged = m_HasPayload && m_Payload.size() == length &&
                           (length == 0 || std::memcmp(m_Payload.data(), info->SduDataPtr, length) == 0);
    m_Payload.assign(info->SduDataPtr, info->SduDataPtr + length);
    m_HasPayload = true;
    return unchanged;
}

// Runs on the timer worker with the Timeout's mutex held: hand the dispatch to a separate timer
// entry, which can take the stack mutex without inverting the order of the reception path.
void Pdu::ScheduleTimeoutDispatch() {
    m_TimeoutPending.store(true);
    std::shared_ptr<TimeoutGate> gate = m_Gate;
    g_DispatchScheduler.load()([gate, id = m_Id] {
        tsro::os::LockHolder const holder("timeout dispatch", id);
        std::lock_guard<std::mutex> alive(gate->mutex);
        if (gate->pdu == nullptr) {
            return;
        }
        asr::PriorityStackLock const stack;
        if (gate->pdu->m_TimeoutPending.exchange(false)) {  // else a reception dispatched it first
            gate->pdu->OnTimeOutReceived();
        }
    });
}

void Pdu::OnTimeOutReceived() {
    std::lock_guard<std::mutex> dispatch(m_DispatchMutex);
    GetLogger().LogWarn() << __PRETTY_FUNCTION__ << "PDU id: " << m_Id;
    m_TimedOut.store(true);
    // Every receiver is told, even when an earlier one throws.
    for (const auto& receiver : m_Receivers) {
        try {
            receiver->OnPduReceived(m_Id, true);
        } catch (const rk::com::Transport_exception& e) {
            GetLogger().LogError() << "Transport exception: " << e.error_code() << " in " << __PRETTY_FUNCTION__;
        } catch (...) {
            GetLogger().LogError() << "Undefined exception in " << __PRETTY_FUNCTION__;
        }
    }
}

}  // namespace timeout_handling

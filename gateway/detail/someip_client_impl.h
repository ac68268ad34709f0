// Bodies of the client object, the client fields and the Set fields (included at the end of
// gateway/someip_client.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_IMPL_H

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "classic_stack/Rte_Adaption.h"
#include "gateway/tx_pdu_demand.h"
#include "ox/com/runtime/types.h"
#include "rk/com/exceptions.h"

// ---- SomeIpClientField ----

template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::SomeIpClientField(
    StructMap structMap)
    : m_Monitor(std::make_unique<SomeipMonitoring_services::SomeipMonitor>(__PRETTY_FUNCTION__)),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()) {
    // A null map is logged, not refused: the field then works without writers. GetTxPdus finds no
    // PDU, setToInit writes nothing, and WriteRecords reports each keyed record as unmapped.
    if (!structMap) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << " structMap == nullptr";
    }
    m_StructMap = std::move(structMap);
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
    // Called for its side effect of filling m_TxPdus, which AddTxDemand needs. In the other order
    // the demand would be registered for an empty set.
    GetTxPdus();
    gateway::AddTxDemand(m_TxPdus);
}

// StopListening comes before the test of m_TxMode. Once it returns, no event handler can enter
// OnEventReceived, so none can raise the mode after the demand was dropped or use m_StructMap
// while the members are destroyed.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::~SomeIpClientField() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
    StopListening();
    PduReceiver::m_Logger->LogInfo() << "Successfully un-subscribed" << __PRETTY_FUNCTION__;
    if (m_TxMode.load()) {
        gateway::DropTxDemand(m_TxPdus);
    }
}

// Walks the groups once and then answers with a copy of the cached set. An empty cache counts as
// unfilled, so a map whose groups report no PDU is walked again on each call.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
std::unordered_set<unsigned short>
SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::GetTxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    if (!m_TxPdus.empty() || !m_StructMap) {
        return m_TxPdus;
    }
    for (const auto& [key, group] : *m_StructMap) {
        if (group) {
            // merge takes the nodes out of the temporary set; a PDU that is already present stays
            // behind and dies with it, so two groups sharing a PDU yield one entry.
            m_TxPdus.merge(group->GetTxPdus());
        }
    }
    return m_TxPdus;
}

// Acts only on a change of mode, so a repeated request does not reach WantTxPdus or ReleaseTxPdus
// a second time. The test and the store of m_TxMode are separate atomic operations, so callers
// must be serialised; OnEventReceived and the client's loss handling both do this by holding the
// stack mutex.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::SetTxPdusTransmissionMode(
    bool mode) {
    if (m_TxPdus.empty() || m_TxMode.load() == mode) {
        return;
    }
    if (mode) {
        gateway::WantTxPdus(m_TxPdus);
    } else {
        gateway::ReleaseTxPdus(m_TxPdus);
    }
    m_TxMode.store(mode);
}

// The Com result is discarded, so a caller cannot learn from this method whether a default failed
// to go out.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::setToInit() const {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    (void)gateway::WriteInitialValues(m_StructMap.get());
}

// Notes how many samples the proxy had received when the service was lost. OnEventReceived
// compares its own count with this mark under the stack mutex; -1, used when there is no proxy,
// switches the comparison off.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::MarkServiceLost() {
    // Only the search's strand writes m_Proxy, and this runs there.
    m_LossMark.store(m_Proxy ? ((*m_Proxy).*TMember).samples_received() : -1);
}

// Attaches the field to a new proxy; a null proxy changes nothing. An earlier proxy has to be
// released with StopListening first, because m_Guard is overwritten here and the old handler's
// guard could then no longer be switched off. The handler owns a share of the guard, so a late
// call can still lock it after the field has let go of it, and it touches the field only while the
// guard is active.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::Listen(
    std::shared_ptr<TProxy> proxy) {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__ << "Subscribing to field";
    if (!proxy) {
        return;
    }
    // Not shared before the handler is set, so not locked here (the client mutex is held).
    auto guard = std::make_shared<ListenGuard>();
    m_Proxy = std::move(proxy);
    m_LossMark.store(-1);  // a new proxy's samples all come after any loss
    m_Guard = guard;
    auto& field = (*m_Proxy).*TMember;
    field.set_receive_handler([guard, this] {
        // Held for the whole of OnEventReceived, so StopListening waits for a running event
        // instead of pulling the proxy away beneath it.
        std::lock_guard<std::mutex> const hold(guard->mutex);
        if (guard->active) {
            OnEventReceived();
        }
    });
    // Subscribing comes last: the handler, the guard and the loss mark are then in place for the
    // first sample.
    field.subscribe(1, 1);
}

// Detaches from the proxy and waits for a running handler by taking the guard's mutex. It must not
// be called from the handler itself, which already holds that mutex, nor with the stack mutex
// held, since a running handler may be waiting for the stack mutex while it holds the guard. A
// second call finds no guard and does nothing.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::StopListening() {
    std::shared_ptr<TProxy> released;
    if (m_Guard) {
        std::lock_guard<std::mutex> const hold(m_Guard->mutex);
        m_Guard->active = false;
        if (m_Proxy) {
            auto& field = (*m_Proxy).*TMember;
            field.unset_receive_handler();
            field.unsubscribe();
        }
        released = std::move(m_Proxy);
    }
    // Done after the hold has ended: the mutex lives inside the guard, and dropping the last share
    // earlier would destroy it while locked.
    m_Guard.reset();
    // The proxy may go with `released`, after the hold: its end waits for the event strands.
}

// Takes the newest cached sample, writes its records to the signals and raises the transmission
// mode. It runs on the proxy's event side with the guard's mutex held and takes the stack mutex
// inside it, in that order. The report at the end is reached with a count of 0 as well, when there
// was no proxy, no sample or only an outdated one.
template <typename TProxy, typename TMemberType, TMemberType TProxy::*TMember, typename TStruct,
          typename TKeyMemberType, ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpClientField<TProxy, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::OnEventReceived() {
    const auto start = std::chrono::steady_clock::now();
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "Received event";
    ++m_Monitor->m_RecCounter;
    std::uint64_t written = 0;
    if (m_Proxy) {
        auto& field = (*m_Proxy).*TMember;
        // Read before the update: the sample taken is at least this new.
        const std::int64_t arrived = field.samples_received();
        field.update(nullptr);
        const auto samples = field.get_cached_samples();
        if (!samples.empty() && samples.back()) {
            const std::vector<TStruct>& value = *samples.back();
            // Held from the check of the loss mark to the change of mode. Loss handling therefore
            // runs either entirely before, and its mark is seen here, or entirely after, and its
            // defaults replace what is written here.
            asr::StackLock const stack;
            const std::int64_t lossMark = m_LossMark.load();
            // With a mark of 7, a count of 7 or less is dropped and 8 is written. With a mark of
            // -1 nothing is dropped.
            if (lossMark >= 0 && arrived <= lossMark) {
                // Received before the loss handling wrote the defaults: it must not undo them.
                PduReceiver::m_Logger->LogDebug()
                    << __PRETTY_FUNCTION__ << "Value from before the service loss dropped";
            } else {
                const gateway::RecordWrites done =
                    gateway::WriteRecords<TKeyMember>(__PRETTY_FUNCTION__, m_StructMap.get(), value, [this] {
                        setToInit();
                        return std::uint8_t{0};
                    });
                written = done.written;
                // An empty list, or one whose records all lack a key, leaves the mode as it was. A
                // keyed record raises it even if no group was mapped to the key.
                if (done.keyed) {
                    // Under the stack mutex, like the loss handling, so the two never cross.
                    SetTxPdusTransmissionMode(true);
                }
            }
        }
    }
    gateway::ReportRecordCall(*m_Monitor, *m_Monitoring, written, start);
}

// ---- SomeIpProxyField ----

template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
SomeIpProxyField<TServ, TFType, TField, TStruct>::SomeIpProxyField(StructList structs)
    : m_Builder(std::move(structs)), m_Outcome(std::make_shared<Outcome>()) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
SomeIpProxyField<TServ, TFType, TField, TStruct>::~SomeIpProxyField() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
std::unordered_set<PduIdType> SomeIpProxyField<TServ, TFType, TField, TStruct>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return m_Builder.GetRxPdus();
}

// Puts the value of a failed Set back into Stored() so that it is sent again, but only if that Set
// was the newest and nothing else is waiting. If Sets 4 and 5 went out and 4 fails, 4 differs from
// the current generation 5 and the failure is ignored, because the newer value has replaced it.
// The entry points run this before they build or send, since both change the generation. The mutex
// is for failedGeneration, which Record writes from wherever the reply arrives.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::TakeFailure() {
    std::lock_guard<std::mutex> const hold(m_Outcome->mutex);
    if (m_Outcome->failedGeneration != 0U && m_Outcome->failedGeneration == m_Generation &&
        m_Builder.Stored().empty()) {
        m_Builder.Stored() = std::move(m_Sent);
    }
    // Zero stands for no failure. It is reset even when nothing was put back, so one failure is
    // considered once.
    m_Outcome->failedGeneration = 0;
}

// Sends the freshly built value when Build returns true or the caller forces it with send.
// Otherwise the reception serves as a chance to send a value still waiting in Stored(), so a
// failed Set is retried with the next PDU even if that PDU brings nothing new.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::UpdateFieldVec(TServ& proxy, PduIdType pdu,
                                                                      ara::stdtypes::Boolean send,
                                                                      ara::stdtypes::Boolean /*unused*/) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    TakeFailure();
    std::vector<TStruct> value;
    if (m_Builder.Build(value, pdu, gateway::field_flags::kNoTimeout) || send) {
        SendAndReport(proxy, value, __PRETTY_FUNCTION__);
    } else if (!m_Builder.Stored().empty()) {
        // A copy, because Send clears Stored() and may assign the value back to it; a reference
        // would be emptied along the way.
        const std::vector<TStruct> pending = m_Builder.Stored();
        PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "ProxyField resending Update";
        SendAndReport(proxy, pending, __PRETTY_FUNCTION__);
    }
}

// Counterpart of UpdateFieldVec for the time without a service: the value is kept, not sent. Each
// new value replaces the one before, so only the latest state goes out later. If Set 7 is still
// open, the generation becomes 8 here, and a failure of 7 no longer matches in TakeFailure.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::storeUpdateFieldVec(PduIdType pdu, ara::stdtypes::Boolean keep,
                                                                           ara::stdtypes::Boolean /*unused*/) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    TakeFailure();
    std::vector<TStruct> value;
    if (m_Builder.Build(value, pdu, gateway::field_flags::kNoTimeout) || keep) {
        m_Builder.Stored() = std::move(value);
        ++m_Generation;  // supersedes a Set still waiting for its outcome
    }
}

// Sends what is waiting once a service is there. TakeFailure runs first, so a Set that has failed
// since the last call is included. If the service is missing again, Send puts the value back into
// Stored().
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::UpdateWithStoredFieldVec(TServ& proxy) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    TakeFailure();
    if (m_Builder.Stored().empty()) {
        return;
    }
    PduReceiver::m_Logger->LogDebug() << "ProxyField resending Update";
    const std::vector<TStruct> pending = m_Builder.Stored();
    SendAndReport(proxy, pending, __PRETTY_FUNCTION__);
}

// A late reply is only noted in the log, under the name of the calling method; its outcome still
// arrives through Record.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::SendAndReport(TServ& proxy, const std::vector<TStruct>& value,
                                                                     const char* caller) {
    Send(proxy, value);
    if (m_ReplyLate) {
        PduReceiver::m_Logger->LogVerbose() << caller << "Didn't receive future in time";
    }
}

template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::Send(TServ& proxy, const std::vector<TStruct>& value) {
    // Raised before the Set, so even an attempt that throws uses up a number and makes the failure
    // of an older Set outdated.
    const std::uint64_t generation = ++m_Generation;
    m_ReplyLate = false;
    try {
        ox::com::Future<std::vector<TStruct>> reply = (proxy.*TField).Set(value);
        // Kept because the reply may fail long after this call; TakeFailure then moves it back.
        // Only the last value is held, which suits the rule that only the newest Set is repeated.
        m_Sent = value;
        m_Builder.Stored().clear();
        // Holds the caller, and with it the client mutex, for about 1 ms at the longest.
        m_ReplyLate = reply.wait_for(std::chrono::milliseconds(1)) != ox::com::Future_status::ready;
        // The outcome is recorded where the reply arrives; the returned future is dropped
        // without waiting.
        auto outcome = m_Outcome;
        (void)reply.then([outcome, generation](ox::com::Future<std::vector<TStruct>> done) {
            Record(outcome, generation, std::move(done));
        });
    } catch (const rk::com::Service_not_available_exception&) {
        // Nothing was sent: the value waits for the service.
        m_Builder.Stored() = value;
        PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "Service not available, update kept";
    } catch (const std::exception& e) {
        // A value the binding cannot send now cannot be sent later either: it is dropped.
        const std::uint64_t count = ++m_Outcome->failures;
        PduReceiver::m_Logger->LogWarn() << __PRETTY_FUNCTION__ << "Set not sent: " << e.what()
                                         << ", failed Sets:" << count;
    }
}

// Runs where the reply arrives, possibly after the field is gone, so it works on the shared
// outcome and not on the field. get() rethrows the failure of the Set; the last catch takes
// whatever the others do not, so nothing thrown by get() leaves the continuation. A successful
// reply returns without touching the outcome.
template <typename TServ, typename TFType, TFType TServ::*TField, typename TStruct>
void SomeIpProxyField<TServ, TFType, TField, TStruct>::Record(const std::shared_ptr<Outcome>& outcome,
                                                              std::uint64_t generation,
                                                              ox::com::Future<std::vector<TStruct>> reply) {
    int code = -1;
    try {
        (void)reply.get();
        return;
    } catch (const rk::com::Transport_exception& e) {
        code = e.error_code();
    } catch (const rk::com::Service_not_available_exception&) {
        code = 0xFF;
    } catch (...) {
        // Any other failure (an application error, a broken promise) has no runtime code.
    }
    const std::uint64_t count = ++outcome->failures;
    {
        std::lock_guard<std::mutex> const hold(outcome->mutex);
        // Replies can fail out of order. If 5 fails and then 4, the maximum stays 5; a plain
        // assignment would leave 4, and TakeFailure would not restore the newest value.
        outcome->failedGeneration = std::max(outcome->failedGeneration, generation);
    }
    PduReceiver::m_Logger->LogWarn() << __PRETTY_FUNCTION__ << "Set failed with error code" << code
                                     << ", failed Sets:" << count;
}

// ---- SomeIpClient ----

template <typename TProxy>
SomeIpClient<TProxy>::SomeIpClient(SetFieldList& setFields, SomeIpFieldToSignalList&& fields)
    : m_Fields(std::move(fields)), m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    for (const auto& setField : setFields) {
        if (!setField) {
            PduReceiver::m_Logger->LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
            continue;
        }
        // m_SetFields holds each field once, in list order, for the resending; m_PduMap files the
        // field under each PDU it is built from.
        if (std::find(m_SetFields.begin(), m_SetFields.end(), setField) == m_SetFields.end()) {
            m_SetFields.push_back(setField);
        }
        for (const PduIdType pdu : setField->GetRxPdus()) {
            m_PduMap[pdu].push_back(setField);
        }
    }
}

template <typename TProxy>
SomeIpClient<TProxy>::~SomeIpClient() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
    // The search is stopped first, because its callback captures this. The handle is null if
    // StartProxy was never called.
    if (m_FindHandle) {
        TProxy::StopFindService(*m_FindHandle);
    }
    m_Monitoring->updateClientDestroyed(m_ClientName);
}

template <typename TProxy>
void SomeIpClient<TProxy>::StartProxy() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__ << "Waiting for service instance";
    const std::string signature = __PRETTY_FUNCTION__;
    // Keeps what follows the last colon of the signature. In GCC's format a TProxy spelled
    // a::FooProxy gives "FooProxy]", closing bracket included.
    m_ClientName = signature.substr(signature.rfind(':') + 1);
    m_Monitoring->registerClient(m_ClientName);
    // Started last, since the callback may come at once and reports under m_ClientName, which must
    // be set and registered by then.
    m_FindHandle = std::make_shared<rk::com::cpp_binding::Find_service_handle>(
        TProxy::StartFindService([this](std::vector<HandleType> handles) { OnServiceFound(std::move(handles)); },
                                 ox::com::runtime::Instance_id("*")));
}

template <typename TProxy>
void SomeIpClient<TProxy>::OnServiceFound(std::vector<HandleType> handles) {
    if (handles.empty()) {
        OnServiceLost(__PRETTY_FUNCTION__);
    } else {
        PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__ << "Service instance available";
        OnServiceAvailable(handles);
    }
}

// Works in three steps: detach a proxy whose instance is no longer listed, take it down with no
// mutex held, then create a proxy from the first handle if none is left. The list must not be
// empty, because front() is read; OnServiceFound sends empty lists to OnServiceLost.
template <typename TProxy>
void SomeIpClient<TProxy>::OnServiceAvailable(const std::vector<HandleType>& handles) {
    m_Monitoring->updateClientFound(m_ClientName);
    std::shared_ptr<TProxy> stale;
    {
        std::lock_guard<std::mutex> const lock(m_Mutex);
        // Reads m_ProxyInstance, so it may run only while m_Proxy is set; the two are set and
        // reset together.
        const auto sameInstance = [this](const HandleType& h) {
            return h.get_instance_id() == m_ProxyInstance->get_instance_id();
        };
        if (m_Proxy && std::none_of(handles.begin(), handles.end(), sameInstance)) {
            // The proxy's instance is gone for good: receptions are kept until the new proxy.
            stale = std::move(m_Proxy);
            m_ProxyInstance.reset();
            m_ServiceAvailable = false;
        }
    }
    if (stale) {
        // Without the client and the stack mutex: the fields wait for their handlers, and the
        // proxy's end for its event strands, which take the stack mutex.
        PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__ << "Service instance replaced";
        for (const auto& field : m_Fields) {
            if (field) {
                field->StopListening();
            }
        }
        stale.reset();
    }
    bool firstProxy = false;
    {
        std::lock_guard<std::mutex> const lock(m_Mutex);
        // If the same instance comes back after a loss, the proxy and its subscriptions are still
        // there and are reused, so Listen is not repeated.
        if (!m_Proxy) {
            firstProxy = !m_EverSubscribed;
            m_Proxy = std::make_shared<TProxy>(handles.front());
            m_ProxyInstance = handles.front();
            for (const auto& field : m_Fields) {
                if (field) {
                    field->Listen(m_Proxy);
                }
            }
        }
        m_ServiceAvailable = true;
        // Done under the same lock that makes the service available, so waiting values go out
        // before OnPduReceived can send a newer one. Otherwise an old value could overwrite it at
        // the service.
        resendReceivedUpdatesWhileUnavailable();
    }
    // A replacement proxy is not reported as a new subscription.
    if (firstProxy) {
        m_EverSubscribed = true;
        m_Monitoring->updateClientSubscribed(m_ClientName);
    }
}

// Keeps the proxy and only marks the service as unavailable; OnPduReceived then stores its
// updates. The marks, the change of mode and the defaults all happen under the stack mutex, so an
// event handler sees either none of them or all.
template <typename TProxy>
void SomeIpClient<TProxy>::OnServiceLost(const char* signature) {
    m_Monitoring->updateClientLost(m_ClientName);
    // The order of reception: the stack mutex, then the client mutex.
    asr::StackLock const stack;
    std::lock_guard<std::mutex> const lock(m_Mutex);
    PduReceiver::m_Logger->LogInfo() << signature << "No service instance available";
    m_ServiceAvailable = false;
    for (const auto& field : m_Fields) {
        if (field) {
            field->MarkServiceLost();
        }
    }
    SetTxPdusTransmissionMode(false);
    for (const auto& field : m_Fields) {
        if (field) {
            field->setToInit();
        }
    }
}

// Needs m_Proxy set and the client mutex held, as in OnServiceAvailable. A field filed under PDUs
// 10 and 11 is asked once even if both were stored.
template <typename TProxy>
void SomeIpClient<TProxy>::resendReceivedUpdatesWhileUnavailable() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // Each field is asked once: a second request could resend a value whose Set just failed.
    std::vector<SomeipFieldVec<TProxy>*> asked;
    const auto ask = [&](const std::shared_ptr<SomeipFieldVec<TProxy>>& field) {
        if (std::find(asked.begin(), asked.end(), field.get()) == asked.end()) {
            asked.push_back(field.get());
            field->UpdateWithStoredFieldVec(*m_Proxy);
        }
    };
    for (const PduIdType pdu : m_StoredPduIds) {
        const auto entry = m_PduMap.find(pdu);
        if (entry == m_PduMap.end()) {
            PduReceiver::m_Logger->LogError()
                << __PRETTY_FUNCTION__ << "Saved unknown PDU with ID" << pdu << "- it is dismissed";
            continue;
        }
        for (const auto& field : entry->second) {
            ask(field);
        }
    }
    // The IDs only say which fields to ask; the values themselves wait in the fields, so clearing
    // the IDs loses nothing if a Set fails.
    m_StoredPduIds.clear();
    // Values kept by a failed Set or by an unavailable instance go out as well.
    for (const auto& field : m_SetFields) {
        ask(field);
    }
}

template <typename TProxy>
void SomeIpClient<TProxy>::SetTxPdusTransmissionMode(ara::stdtypes::Boolean mode) const {
    PduReceiver::m_Logger->LogVerbose() << __PRETTY_FUNCTION__ << " mode: " << static_cast<bool>(mode);
    for (const auto& field : m_Fields) {
        if (field) {
            field->SetTxPdusTransmissionMode(mode);
        }
    }
}

// Takes no lock, because m_PduMap is filled in the constructor and only read afterwards.
template <typename TProxy>
std::unordered_set<PduIdType> SomeIpClient<TProxy>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::unordered_set<PduIdType> pdus;
    for (const auto& [pdu, fields] : m_PduMap) {
        pdus.insert(pdu);
    }
    return pdus;
}

template <typename TProxy>
void SomeIpClient<TProxy>::OnPduReceived(PduIdType pduId, ara::stdtypes::Boolean /*timeout*/) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // Exceptions end here and do not reach the receiver. If one field throws, the fields after it
    // in the list miss this PDU.
    try {
        std::lock_guard<std::mutex> const lock(m_Mutex);
        const auto entry = m_PduMap.find(pduId);
        if (entry == m_PduMap.end()) {
            PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << "Received unknown PDU";
            return;
        }
        // Both are tested, because the proxy outlives a loss of the service and alone does not
        // show that an instance is there.
        if (m_Proxy && m_ServiceAvailable) {
            for (const auto& field : entry->second) {
                field->UpdateFieldVec(*m_Proxy, pduId, gateway::field_flags::kWhenChanged,
                                      gateway::field_flags::kNoTimeout);
            }
            return;
        }
        // fixed text
        PduReceiver::m_Logger->LogDebug()
            << __PRETTY_FUNCTION__
            << "PDU will be processed but not sent - no proxy created and/or service is currently unavailbale";
        for (const auto& field : entry->second) {
            field->storeUpdateFieldVec(pduId, gateway::field_flags::kWhenChanged, gateway::field_flags::kNoTimeout);
            PduReceiver::m_Logger->LogDebug() << "Update for PDU with id" << pduId << "will be saved";
            // Noted even if the field had nothing to keep; the later request then finds its
            // Stored() empty and sends nothing.
            m_StoredPduIds.insert(pduId);
        }
    } catch (const std::exception& e) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << "Exception: " << e.what();
    } catch (...) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << "Unknown exception";
    }
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_IMPL_H

// Body of SomeIpServerFieldWithCom (included at the end of gateway/someip_server_field_with_com.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_SERVER_FIELD_WITH_COM_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_SERVER_FIELD_WITH_COM_IMPL_H

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "classic_stack/Rte_Adaption.h"

// Serves a field that clients write: the records of a set request become Com signal writes, the
// reverse of the PDU-fed field vectors. UpdateFieldVec with clear set gives the field its empty
// value and registers OnEventReceived as set handler, so that call has to come before requests can
// be handled. Each request is then converted through m_StructMap into pending writes, which are
// made together under the stack lock, and their result decides whether the client receives its
// value back or an exception. The PDU and store entry points have no effect on the field.
template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::SomeIpServerFieldWithCom(
    StructMap structMap)
    : m_Monitor(std::make_unique<SomeipMonitoring_services::SomeipMonitor>(__PRETTY_FUNCTION__)),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()) {
    // A null map is logged and construction goes on; m_StructMap stays null, and OnEventReceived
    // hands that null pointer to the record helpers.
    if (!structMap) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << " structMap == nullptr";
    }
    m_StructMap = std::move(structMap);
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType,
                         TKeyMember>::~SomeIpServerFieldWithCom() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::UpdateFieldVec(
    TServ& serv, PduIdType, bool clear, bool) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // Received PDUs and timeouts do not change this field. The handler registered below captures
    // this, so the object must stay alive for as long as the skeleton can call it.
    if (!clear) {
        return;
    }
    (serv.*TMember).Update(SomeIpFieldType{});
    (serv.*TMember).RegisterSetHandler([this](const SomeIpFieldType& value) { return OnEventReceived(value); });
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
std::unordered_set<PduIdType>
SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // With no PDU to report, SomeIpService puts the field into its list of fields without PDU, and
    // OnPduReceived does not reach it.
    return {};
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::storeUpdateFieldVec(
    PduIdType, ara::stdtypes::Boolean, ara::stdtypes::Boolean) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "functionality currently ignored";
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
void SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType,
                              TKeyMember>::UpdateWithStoredFieldVec(TServ&) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "functionality currently ignored";
}

template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
ox::com::Future<std::vector<TStruct>>
SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::OnEventReceived(
    const SomeIpFieldType& value) {
    // Taken before the conversion and the wait for the stack lock, so the time counted from here
    // covers both.
    const auto start = std::chrono::steady_clock::now();
    ++m_Monitor->m_RecCounter;
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // The records are converted, and their lines logged, with the signal writes kept aside; the
    // stack mutex covers only the writes, at most the field's bound of records, so that a request
    // cannot delay a stack cycle.
    gateway::PendingComWrites writes;
    gateway::RecordWrites done;
    {
        // The block limits keep to the conversion, while writes lives on because Make needs it
        // afterwards. The callback gives WriteRecords access to the map's initial values; when it
        // is called in there, keep is still alive, as it is for the records.
        const gateway::RecordComWrites keep(writes);
        done = gateway::WriteRecords<TKeyMember>(__PRETTY_FUNCTION__, m_StructMap.get(), value,
                                                 [this] { return gateway::WriteInitialValues(m_StructMap.get()); });
    }
    {
        // One hold for the whole request: a stack cycle never sends part of it.
        asr::StackLock const stack;
        // Replaces the comResult that came from the conversion, since the signals are written only
        // now. The count in done.written is left as WriteRecords returned it.
        done.comResult = writes.Make();
    }
    // Runs after the lock is released, so reporting does not hold up the stack, and before
    // comResult is judged, so a refused request is reported too.
    gateway::ReportRecordCall(*m_Monitor, *m_Monitoring, done.written, start);

    ox::com::Promise<SomeIpFieldType> promise;
    if (done.comResult != 0U) {
        // A write that Com refused is no success: the client learns it and the field keeps its value.
        PduReceiver::m_Logger->LogError()
            << __PRETTY_FUNCTION__ << "Com_SendSignal failed with result" << static_cast<std::uint16_t>(done.comResult);
        promise.set_exception(std::make_exception_ptr(std::runtime_error("Com_SendSignal failed")));
    } else {
        promise.set_value(value);
    }
    // The promise is settled on both paths before this point, so the caller does not wait for
    // later work.
    return promise.get_future();
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_SERVER_FIELD_WITH_COM_IMPL_H

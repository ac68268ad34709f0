// The Set-only field of an offered service: it reads no receive PDU; its Set handler writes each
// record of a Set request into the transmit signals that the record's key selects, all under one
// hold of the stack mutex, and answers with the request's vector.
#ifndef TSRO_GATEWAY_SOMEIP_SERVER_FIELD_WITH_COM_H
#define TSRO_GATEWAY_SOMEIP_SERVER_FIELD_WITH_COM_H

#include <map>
#include <memory>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "ara/stdtypes/std_types.h"
#include "binding/future.h"
#include "binding/optional.h"
#include "classic_stack/ComStack_Types.h"
#include "gateway/record_writers.h"
#include "gateway/someip_client_member.h"
#include "gateway/someip_field.h"
#include "monitoring/monitoring_framework.h"
#include "monitoring/someip_monitor.h"

// TMember designates the Set-only field (a TMemberType member of skeleton TServ) whose records
// TStruct are keyed by member TKeyMember (an enumeration or an integer).
template <typename TServ, typename TMemberType, TMemberType TServ::*TMember, typename TStruct, typename TKeyMemberType,
          ara::com::Optional<TKeyMemberType> TStruct::*TKeyMember>
class SomeIpServerFieldWithCom : public SomeipFieldVec<TServ> {
    static_assert(std::is_same_v<typename TMemberType::FieldType, std::vector<TStruct>>,
                  "TStruct must be the record type of the field: the field's value is std::vector<TStruct>");
    static_assert(std::is_integral_v<TKeyMemberType> || std::is_enum_v<TKeyMemberType>,
                  "the key member is an integer or a generated enumeration");

public:
    using SomeIpFieldType = std::vector<TStruct>;
    using StructMap = std::unique_ptr<gateway::KeyedWriters<TStruct, TKeyMemberType>>;

    // A null map is logged and maps no key: every record is then skipped as unmapped.
    explicit SomeIpServerFieldWithCom(StructMap structMap);
    ~SomeIpServerFieldWithCom() override;
    SomeIpServerFieldWithCom(const SomeIpServerFieldWithCom&) = delete;
    SomeIpServerFieldWithCom& operator=(const SomeIpServerFieldWithCom&) = delete;

    // With clear set (once, before the offer): the field's first value, the empty vector, and the
    // Set handler. Otherwise nothing.
    void UpdateFieldVec(TServ& serv, PduIdType pdu, bool clear, bool timeout) override;
    // Empty: the field reads no receive PDU.
    std::unordered_set<PduIdType> GetRxPdus() override;
    void storeUpdateFieldVec(PduIdType pdu, ara::stdtypes::Boolean clear, ara::stdtypes::Boolean timeout) override;
    void UpdateWithStoredFieldVec(TServ& serv) override;

    // The Set handler, on the thread that serves the request. The future is ready: it holds the
    // request's vector, or an error when a Com write failed (the request is then answered with
    // E_NOT_OK and the field keeps its value). Records without key, or with a key that maps no
    // signals, are logged and skipped but answered like the others.
    ox::com::Future<SomeIpFieldType> OnEventReceived(const SomeIpFieldType& value);

private:
    StructMap m_StructMap;
    std::unique_ptr<SomeipMonitoring_services::SomeipMonitor> m_Monitor;
    monitoring_framework::MonitoringFramework* m_Monitoring;
};

#include "gateway/detail/someip_server_field_with_com_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_SERVER_FIELD_WITH_COM_H

// The object behind every offered SOME/IP service: owns the skeleton and the field vectors,
// and on each reception or timeout of a PDU updates exactly the fields that read it.
#ifndef TSRO_GATEWAY_SOMEIP_SERVICE_H
#define TSRO_GATEWAY_SOMEIP_SERVICE_H

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "classic_stack/ComStack_Types.h"
#include "core/pdu_receiver.h"
#include "gateway/someip_field.h"
#include "monitoring/monitoring_framework.h"

// TServ: the generated skeleton class of the offered interface.
// Not locked: the map runs one receiver at a time, always under the stack mutex.
template <typename TServ>
class SomeIpService : public PduReceiver {
public:
    using FieldList = std::vector<std::shared_ptr<SomeipFieldVec<TServ>>>;

    // Builds the skeleton, files the field vectors by PDU, empties every field and offers.
    SomeIpService(const std::string& name, FieldList& fields);
    ~SomeIpService() override;
    SomeIpService(const SomeIpService&) = delete;
    SomeIpService& operator=(const SomeIpService&) = delete;

    std::unordered_set<PduIdType> GetRxPdus() override;
    void OnPduReceived(PduIdType pdu, bool timeout) override;

    // The skeleton, for tests that look at the offered fields.
    TServ& Skeleton() { return m_Skeleton; }

private:
    TServ m_Skeleton;
    std::string m_Name;
    monitoring_framework::MonitoringFramework* m_Monitoring;
    // Released in reverse order: the field vectors without PDU first, then the map, whose entries
    // go in its own teardown order; a field vector ends with its last entry.
    std::map<PduIdType, FieldList> m_PduFieldVecs;
    FieldList m_FieldVecsWithoutPdu;
};

#include "gateway/detail/someip_service_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_SERVICE_H

// The RouteBasedEnergyContents client: five notified fields into Tx I-PDUs 1, 2 and 3 (I-PDU 1
// shared with the ChargingManagementExtendedSync client).
#include "services/clients/someip_clients.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"

namespace client_services {

using namespace gateway::mapping;
using Proxy = nkt::services::routebasedenergycontents::proxy::RouteBasedEnergyContentsProxy;
namespace dt = nkt::services::routebasedenergycontents::datatypes;
using Destination = dt::DT_destinations_struct;
using Range = dt::DT_rangeOnRouteValues_struct;
using Residual = dt::DT_routeBasedResidualEnergyValues_struct;
using Status = dt::DT_rwmStatus_struct;
using TargetSoc = dt::DT_targetSocChargings_struct;

// clang-format off
std::shared_ptr<SomeIpClient<Proxy>> MakeRouteBasedEnergyContents() {
    // The empty first list means that no received signal goes into this service; data flows only
    // from the notified fields to the Tx I-PDUs. Where a field has two keys, the key picks the
    // signal for the same member: a rangeOnRouteValues record of type 0 goes to signal 12, one of
    // type 1 to signal 17. rwmStatus is matched on elementId 1, unlike the fields that use key 0.
    // For the residual energy, 3275.95 is 65519 times 0.05, which fits an unsigned short and stays
    // below 65535, the last argument. For the energy reserve, 100000 is 20000 times 5, again below
    // its last argument 32767.
    return MakeClient<Proxy>(
        {},
        // Tx I-PDUs 1 and 2
        ClientField<&Proxy::destinations, &Destination::identifier>()
            .Key(0, {TxSignal<&Destination::type,                             unsigned char,  15, 0>(),
                     TxSignal<&Destination::distanceToDestination,            unsigned short, 14, 65535>(),
                     TxSignal<&Destination::remainingTravelTimeToDestination, unsigned int,   2,  1023>(),
                     TxSignal<&Destination::maxChargingPower,                 unsigned int,   1,  1023>(),
                     TxScaled<&Destination::predictedEnergyReserveAtDestination, unsigned int, 3, unsigned int>(
                         5, 0, 0, 100000, 32767)}),
        // Tx I-PDUs 2 and 3
        ClientField<&Proxy::rangeOnRouteValues, &Range::type>()
            .Key(0, {TxSignal<&Range::value, unsigned short, 12, 65535>()})
            .Key(1, {TxSignal<&Range::value, unsigned short, 17, 65535>()}),
        // Tx I-PDUs 2 and 3
        ClientField<&Proxy::routeBasedResidualEnergyValues, &Residual::type>()
            .Key(0, {TxScaled<&Residual::value, unsigned short, 13, float>(0.05F, 0.0F, 0.0F, 3275.95F, 65535)})
            .Key(1, {TxScaled<&Residual::value, unsigned short, 18, float>(0.05F, 0.0F, 0.0F, 3275.95F, 65535)}),
        // Tx I-PDU 3
        ClientField<&Proxy::rwmStatus, &Status::elementId>()
            .Key(1, {TxSignal<&Status::customerActionTrigger,            unsigned char, 19, 0>(),
                     TxSignal<&Status::routeGuidanceState,               unsigned char, 20, 0>(),
                     TxSignal<&Status::isSocOverruled,                   unsigned char, 22, 0>(),
                     TxSignal<&Status::isRecalculationInformationActive, unsigned char, 21, 0>()}),
        // Tx I-PDU 2
        ClientField<&Proxy::targetSocChargings, &TargetSoc::type>()
            .Key(0, {TxSignal<&TargetSoc::value, unsigned char, 16, 0>()}));
}
// clang-format on

}  // namespace client_services

// Runs the three steps in a fixed order: build, register, start. The builder returns an idle
// client, so leaving out the last call would leave the five fields without a running proxy.
void SignalToServiceMap::ConstructSomeIPServRouteBasedEnergyContents() {
    auto client = client_services::MakeRouteBasedEnergyContents();
    // Must stay ahead of StartProxy, so that the client is handed to the map before it begins to
    // work.
    AddServiceToMap(client);
    client->StartProxy();
}

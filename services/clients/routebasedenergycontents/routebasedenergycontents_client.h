// The RouteBasedEnergyContents client: five notified fields into Tx I-PDUs 1, 2 and 3 (I-PDU 1
// shared with the ChargingManagementExtendedSync client).
#ifndef TSRO_SERVICES_CLIENTS_ROUTEBASEDENERGYCONTENTS_CLIENT_H
#define TSRO_SERVICES_CLIENTS_ROUTEBASEDENERGYCONTENTS_CLIENT_H

#include <memory>

#include "gateway/someip_client.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents_proxy.h"

namespace client_services {

// Builds the client (not started); SignalToServiceMap::ConstructSomeIPServRouteBasedEnergyContents
// registers and starts it.
std::shared_ptr<SomeIpClient<nkt::services::routebasedenergycontents::proxy::RouteBasedEnergyContentsProxy>>
MakeRouteBasedEnergyContents();

}  // namespace client_services

#endif  // TSRO_SERVICES_CLIENTS_ROUTEBASEDENERGYCONTENTS_CLIENT_H

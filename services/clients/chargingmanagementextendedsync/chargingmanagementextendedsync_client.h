// The ChargingManagementExtendedSync client: three notified fields into Tx I-PDUs 1, 8 and 12 to
// 15 (I-PDU 1 shared with the RouteBasedEnergyContents client), and Rx I-PDUs 74, 76, 77, 92 and
// 96 into Sets of chargeModes and estimatedTimesAndInfos.
#ifndef TSRO_SERVICES_CLIENTS_CHARGINGMANAGEMENTEXTENDEDSYNC_CLIENT_H
#define TSRO_SERVICES_CLIENTS_CHARGINGMANAGEMENTEXTENDEDSYNC_CLIENT_H

#include <memory>

#include "gateway/someip_client.h"
#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync_proxy.h"

namespace client_services {

// Builds the client (not started);
// SignalToServiceMap::ConstructSomeIPServChargingManagementExtendedSync registers and starts it.
std::shared_ptr<SomeIpClient<nkt::services::chargingmanagementextendedsync::proxy::ChargingManagementExtendedSyncProxy>>
MakeChargingManagementExtendedSync();

}  // namespace client_services

#endif  // TSRO_SERVICES_CLIENTS_CHARGINGMANAGEMENTEXTENDEDSYNC_CLIENT_H

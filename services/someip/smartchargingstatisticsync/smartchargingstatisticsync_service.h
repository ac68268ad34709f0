// The SmartChargingStatisticSync SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_SMARTCHARGINGSTATISTICSYNC_SMARTCHARGINGSTATISTICSYNC_SERVICE_H
#define TSRO_SERVICES_SOMEIP_SMARTCHARGINGSTATISTICSYNC_SMARTCHARGINGSTATISTICSYNC_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/smartchargingstatisticsync/smartchargingstatisticsync_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServSmartChargingStatisticSync
// registers it.
std::shared_ptr<SomeIpService<nkt::services::smartchargingstatisticsync::skeleton::SmartChargingStatisticSyncSkeleton>>
MakeSmartChargingStatisticSync();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_SMARTCHARGINGSTATISTICSYNC_SMARTCHARGINGSTATISTICSYNC_SERVICE_H

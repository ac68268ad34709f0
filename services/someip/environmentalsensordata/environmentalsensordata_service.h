// The EnvironmentalSensorData SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_ENVIRONMENTALSENSORDATA_ENVIRONMENTALSENSORDATA_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ENVIRONMENTALSENSORDATA_ENVIRONMENTALSENSORDATA_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/environmentalsensordata/environmentalsensordata_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServEnvironmentalSensorData registers it.
std::shared_ptr<SomeIpService<nkt::services::environmentalsensordata::skeleton::EnvironmentalSensorDataSkeleton>>
MakeEnvironmentalSensorData();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ENVIRONMENTALSENSORDATA_ENVIRONMENTALSENSORDATA_SERVICE_H

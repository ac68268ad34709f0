// The OperationalSensorData SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_OPERATIONALSENSORDATA_OPERATIONALSENSORDATA_SERVICE_H
#define TSRO_SERVICES_SOMEIP_OPERATIONALSENSORDATA_OPERATIONALSENSORDATA_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/operationalsensordata/operationalsensordata_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServOperationalSensorData registers it.
std::shared_ptr<SomeIpService<nkt::services::operationalsensordata::skeleton::OperationalSensorDataSkeleton>>
MakeOperationalSensorData();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_OPERATIONALSENSORDATA_OPERATIONALSENSORDATA_SERVICE_H

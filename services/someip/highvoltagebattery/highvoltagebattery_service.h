// The HighVoltageBattery SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_HIGHVOLTAGEBATTERY_HIGHVOLTAGEBATTERY_SERVICE_H
#define TSRO_SERVICES_SOMEIP_HIGHVOLTAGEBATTERY_HIGHVOLTAGEBATTERY_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/highvoltagebattery/highvoltagebattery_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServHighVoltageBattery registers it.
std::shared_ptr<SomeIpService<nkt::services::highvoltagebattery::skeleton::HighVoltageBatterySkeleton>>
MakeHighVoltageBattery();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_HIGHVOLTAGEBATTERY_HIGHVOLTAGEBATTERY_SERVICE_H

// The RouteBasedConsumption SOME/IP service: 140 Com signals of receive PDU 85 in 11 fields.
#ifndef TSRO_SERVICES_SOMEIP_ROUTEBASEDCONSUMPTION_ROUTEBASEDCONSUMPTION_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ROUTEBASEDCONSUMPTION_ROUTEBASEDCONSUMPTION_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/routebasedconsumption/routebasedconsumption_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServRouteBasedConsumption
// registers it.
std::shared_ptr<SomeIpService<nkt::services::routebasedconsumption::skeleton::RouteBasedConsumptionSkeleton>>
MakeRouteBasedConsumption();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ROUTEBASEDCONSUMPTION_ROUTEBASEDCONSUMPTION_SERVICE_H

#include "services/someip/routebasedconsumption/routebasedconsumption_service.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "services/someip/routebasedconsumption/routebasedconsumption_mapping.h"

namespace someip_services {

// The 356 mappers stand in routebasedconsumption_mapping.json; the build writes them as a table.
std::shared_ptr<SomeIpService<routebasedconsumption_mapping::Skel>> MakeRouteBasedConsumption() {
    return gateway::mapping::MakeService<routebasedconsumption_mapping::Skel>(
        routebasedconsumption_mapping::kInstanceId, routebasedconsumption_mapping::Fields());
}

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServRouteBasedConsumption() {
    AddServiceToMap(someip_services::MakeRouteBasedConsumption());
}

// The RouteBasedConsumption SOME/IP service: 140 Com signals of receive PDU 85 in 11 fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/routebasedconsumption/routebasedconsumption_skeleton.h"
#include "services/someip/routebasedconsumption/routebasedconsumption_mapping.h"

namespace someip_services {

// The 356 mappers stand in routebasedconsumption_mapping.json; the build writes them as a table.
std::shared_ptr<SomeIpService<routebasedconsumption_mapping::Skel>> MakeRouteBasedConsumption() {
    return gateway::mapping::MakeService<routebasedconsumption_mapping::Skel>(
        nkt::services::routebasedconsumption::RouteBasedConsumption::instance_id,
        routebasedconsumption_mapping::Fields());
}

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServRouteBasedConsumption() {
    AddServiceToMap(someip_services::MakeRouteBasedConsumption());
}

// The TirednessDetection SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/tirednessdetection/tirednessdetection_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::tirednessdetection::skeleton::TirednessDetectionSkeleton;
using Note = nkt::services::tirednessdetection::datatypes::DT_notifications_struct;

// No signal feeds the field: its one record has no mapper, so the service reads no PDU, the map
// keeps it among its receivers without PDUs, and the field stays the empty value it is offered with.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeTirednessDetection() {
    return MakeService<Skel>(nkt::services::tirednessdetection::TirednessDetection::instance_id, {
        Field<&Skel::notifications>{
            Record<Note>{},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTirednessDetection() {
    AddServiceToMap(someip_services::MakeTirednessDetection());
}

#include "services/someip/emergencycall/emergencycall_service.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::emergencycall::skeleton::EmergencyCallSkeleton;
using Rec = nkt::services::emergencycall::datatypes::DT_notifications_struct;

// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeEmergencyCall() {
    return MakeService<Skel>("EmergencyCall_ProvidedSomeipServiceInstance", {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(0), Signal<&Rec::value, unsigned char, 12>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServEmergencyCall() { AddServiceToMap(someip_services::MakeEmergencyCall()); }

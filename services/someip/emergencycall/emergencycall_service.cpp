// The EmergencyCall SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/emergencycall/emergencycall_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::emergencycall::skeleton::EmergencyCallSkeleton;
using Rec = nkt::services::emergencycall::datatypes::DT_notifications_struct;

// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeEmergencyCall() {
    return MakeService<Skel>(nkt::services::emergencycall::EmergencyCall::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(0), Signal<&Rec::value, unsigned char, 12>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServEmergencyCall() { AddServiceToMap(someip_services::MakeEmergencyCall()); }

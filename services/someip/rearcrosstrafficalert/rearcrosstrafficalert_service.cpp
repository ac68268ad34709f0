// The RearCrossTrafficAlert SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/rearcrosstrafficalert/rearcrosstrafficalert_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::rearcrosstrafficalert::skeleton::RearCrossTrafficAlertSkeleton;
using Rec = nkt::services::rearcrosstrafficalert::datatypes::DT_notifications_struct;

// PDU 53 "Heckradar_01": 458.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeRearCrossTrafficAlert() {
    return MakeService<Skel>(nkt::services::rearcrosstrafficalert::RearCrossTrafficAlert::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 458>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServRearCrossTrafficAlert() {
    AddServiceToMap(someip_services::MakeRearCrossTrafficAlert());
}

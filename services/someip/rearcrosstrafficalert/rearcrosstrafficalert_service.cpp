#include "services/someip/rearcrosstrafficalert/rearcrosstrafficalert_service.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::rearcrosstrafficalert::skeleton::RearCrossTrafficAlertSkeleton;
using Rec = nkt::services::rearcrosstrafficalert::datatypes::DT_notifications_struct;

// PDU 53 "Heckradar_01": 458.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeRearCrossTrafficAlert() {
    return MakeService<Skel>("RearCrossTrafficAlert_ProvidedSomeipServiceInstance", {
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

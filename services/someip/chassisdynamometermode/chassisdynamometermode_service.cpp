// The ChassisDynamometerMode SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/chassisdynamometermode/chassisdynamometermode_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::chassisdynamometermode::skeleton::ChassisDynamometerModeSkeleton;
using Rec = nkt::services::chassisdynamometermode::datatypes::DT_notifications_struct;

// Both signals of PDU 78 "UdTuPdu_KRM_1" (not supervised: the records stay once received).
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeChassisDynamometerMode() {
    return MakeService<Skel>(nkt::services::chassisdynamometermode::ChassisDynamometerMode::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 697>()},
            Record<Rec>{Const<&Rec::type>(2), Signal<&Rec::value, unsigned char, 698>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServChassisDynamometerMode() {
    AddServiceToMap(someip_services::MakeChassisDynamometerMode());
}

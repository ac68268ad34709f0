// The RollingAbility SOME/IP service: its mapping from Com signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/rollingability/rollingability_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::rollingability::skeleton::RollingAbilitySkeleton;
using Note = nkt::services::rollingability::datatypes::DT_notifications_struct;
using Switch = nkt::services::rollingability::datatypes::DT_switchControls_struct;
using View = nkt::services::rollingability::datatypes::DT_views_struct;

// PDU 86 "UdTuPdu_VLK_1": 878-881 are its bytes 0-3, 882 and 883 single bits of byte 4.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeRollingAbility() {
    // Signal order and element order differ: notification 1 reads 881 (byte 3) and notification 2
    // reads 879 (byte 1). The switch and view names are constants counted from 0, while the
    // notification types start at 1. Switch 0 combines byte 2 with the single bit 883 as its
    // restrictionReason; switch 1 has only the bit 882 and maps no restrictionReason. The list {0,
    // 1, 2} is fixed in the table and does not change with reception.
    return MakeService<Skel>(nkt::services::rollingability::RollingAbility::instance_id, {
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 881>()},
            Record<Note>{Const<&Note::type>(2), Signal<&Note::value, unsigned char, 879>()},
        },
        Field<&Skel::switchControls>{
            Record<Switch>{
                Const    <&Switch::name>(0),
                ConstList<&Switch::switchValueConfiguration>({0, 1, 2}),
                Signal   <&Switch::realSwitchValue,   unsigned char, 880>(),
                Signal   <&Switch::restrictionReason, unsigned char, 883>(),
            },
            Record<Switch>{
                Const    <&Switch::name>(1),
                ConstList<&Switch::switchValueConfiguration>({0, 1, 2}),
                Signal   <&Switch::realSwitchValue,   unsigned char, 882>(),
            },
        },
        Field<&Skel::views>{
            Record<View>{Const<&View::name>(0), Signal<&View::content, unsigned char, 878>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

// The factory returns before AddServiceToMap is entered, so registration follows offering.
// Repeating the call would build a second service under the same instance_id.
void SignalToServiceMap::ConstructSomeIPServRollingAbility() { AddServiceToMap(someip_services::MakeRollingAbility()); }

// The DriverDisplay SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/driverdisplay/driverdisplay_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::driverdisplay::skeleton::DriverDisplaySkeleton;
using Rec = nkt::services::driverdisplay::datatypes::DT_notifications_struct;

// 118: PDU 14 "DispKBI_FS_01"; 119: PDU 15 "Kombi_01".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeDriverDisplay() {
    return MakeService<Skel>(nkt::services::driverdisplay::DriverDisplay::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(0), Signal<&Rec::value, unsigned char, 118>()},
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 119>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServDriverDisplay() { AddServiceToMap(someip_services::MakeDriverDisplay()); }

#include "services/someip/driverdisplay/driverdisplay_service.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::driverdisplay::skeleton::DriverDisplaySkeleton;
using Rec = nkt::services::driverdisplay::datatypes::DT_notifications_struct;

// 118: PDU 14 "DispKBI_FS_01"; 119: PDU 15 "Kombi_01".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeDriverDisplay() {
    return MakeService<Skel>("DriverDisplay_ProvidedSomeipServiceInstance", {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(0), Signal<&Rec::value, unsigned char, 118>()},
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 119>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServDriverDisplay() { AddServiceToMap(someip_services::MakeDriverDisplay()); }

// The ParkAssist SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/parkassist/parkassist_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::parkassist::skeleton::ParkAssistSkeleton;
using Rec = nkt::services::parkassist::datatypes::DT_notifications_struct;

// PDU 55 "IPA_02": 515.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeParkAssist() {
    return MakeService<Skel>(nkt::services::parkassist::ParkAssist::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(2), Signal<&Rec::value, unsigned char, 515>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServParkAssist() { AddServiceToMap(someip_services::MakeParkAssist()); }

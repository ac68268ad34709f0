// The AllWheelDrive SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/allwheeldrive/allwheeldrive_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::allwheeldrive::skeleton::AllWheelDriveSkeleton;
using Rec = nkt::services::allwheeldrive::datatypes::DT_notifications_struct;

// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeAllWheelDrive() {
    return MakeService<Skel>(nkt::services::allwheeldrive::AllWheelDrive::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 241>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServAllWheelDrive() { AddServiceToMap(someip_services::MakeAllWheelDrive()); }

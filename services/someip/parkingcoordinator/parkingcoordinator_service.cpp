// The ParkingCoordinator SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/parkingcoordinator/parkingcoordinator_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::parkingcoordinator::skeleton::ParkingCoordinatorSkeleton;
using Rec = nkt::services::parkingcoordinator::datatypes::DT_notifications_struct;

// PDU 84 "UdTuPdu_PaCo_1": element k carries signal 712 + k (712 itself belongs to another service).
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeParkingCoordinator() {
    // Type and signal id are separate literals, and the compiler does not check that they match.
    // Type 5 must read 712 + 5 = 717, and type 9 ends the run at 721. When adding or moving a
    // record, change both numbers together, or a value appears under another type. Signal 712 is
    // read by the ManeuverAssist notifications.
    return MakeService<Skel>(nkt::services::parkingcoordinator::ParkingCoordinator::instance_id, {
        Field<&Skel::notifications>{
            Record<Rec>{Const<&Rec::type>(1), Signal<&Rec::value, unsigned char, 713>()},
            Record<Rec>{Const<&Rec::type>(2), Signal<&Rec::value, unsigned char, 714>()},
            Record<Rec>{Const<&Rec::type>(3), Signal<&Rec::value, unsigned char, 715>()},
            Record<Rec>{Const<&Rec::type>(4), Signal<&Rec::value, unsigned char, 716>()},
            Record<Rec>{Const<&Rec::type>(5), Signal<&Rec::value, unsigned char, 717>()},
            Record<Rec>{Const<&Rec::type>(6), Signal<&Rec::value, unsigned char, 718>()},
            Record<Rec>{Const<&Rec::type>(7), Signal<&Rec::value, unsigned char, 719>()},
            Record<Rec>{Const<&Rec::type>(8), Signal<&Rec::value, unsigned char, 720>()},
            Record<Rec>{Const<&Rec::type>(9), Signal<&Rec::value, unsigned char, 721>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

// A global member function, so it reaches the factory through its namespace. Call it once per map,
// as every call builds another service with the same instance_id.
void SignalToServiceMap::ConstructSomeIPServParkingCoordinator() {
    // Building comes first; the map only sees the finished service.
    AddServiceToMap(someip_services::MakeParkingCoordinator());
}

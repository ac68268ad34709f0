// The ManeuverAssist SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/maneuverassist/maneuverassist_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::maneuverassist::skeleton::ManeuverAssistSkeleton;
using Note = nkt::services::maneuverassist::datatypes::DT_notifications_struct;

// PDU 84 "UdTuPdu_PaCo_1": 712; the PDU's other signals feed other services.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeManeuverAssist() {
    return MakeService<Skel>(nkt::services::maneuverassist::ManeuverAssist::instance_id, {
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 712>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServManeuverAssist() { AddServiceToMap(someip_services::MakeManeuverAssist()); }

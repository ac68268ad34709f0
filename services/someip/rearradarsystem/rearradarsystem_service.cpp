// The RearRadarSystem SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/rearradarsystem/rearradarsystem_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::rearradarsystem::skeleton::RearRadarSystemSkeleton;
using Warning = nkt::services::rearradarsystem::datatypes::DT_accusticWarnings_struct;
using Note = nkt::services::rearradarsystem::datatypes::DT_notifications_struct;

// PDU 53 "Heckradar_01": the warning flags 435-438 and the codes 439, 450, 454, 457, in the fixed
// element order (not in signal order).
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeRearRadarSystem() {
    return MakeService<Skel>(nkt::services::rearradarsystem::RearRadarSystem::instance_id, {
        Field<&Skel::accusticWarnings>{
            Record<Warning>{Const<&Warning::type>(1), Signal<&Warning::isActive, unsigned char, 437>()},
            Record<Warning>{Const<&Warning::type>(2), Signal<&Warning::isActive, unsigned char, 438>()},
            Record<Warning>{Const<&Warning::type>(3), Signal<&Warning::isActive, unsigned char, 435>()},
            Record<Warning>{Const<&Warning::type>(4), Signal<&Warning::isActive, unsigned char, 436>()},
        },
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 450>()},
            Record<Note>{Const<&Note::type>(2), Signal<&Note::value, unsigned char, 457>()},
            Record<Note>{Const<&Note::type>(3), Signal<&Note::value, unsigned char, 454>()},
            Record<Note>{Const<&Note::type>(4), Signal<&Note::value, unsigned char, 439>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServRearRadarSystem() {
    AddServiceToMap(someip_services::MakeRearRadarSystem());
}

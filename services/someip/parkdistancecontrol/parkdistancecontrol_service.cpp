// The ParkDistanceControl SOME/IP service: its mapping from Com signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/parkdistancecontrol/parkdistancecontrol_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::parkdistancecontrol::skeleton::ParkDistanceControlSkeleton;
using Warning = nkt::services::parkdistancecontrol::datatypes::DT_accusticWarnings_struct;
using Note = nkt::services::parkdistancecontrol::datatypes::DT_notifications_struct;

// PDU 57 "Parkhilfe_04": the tone 525, 536, 526, 535 and notifications 524, 537; PDU 56
// "Parkhilfe_01": notification 519. Both PDUs reach notifications; the map runs every receiver
// of a reception and of a timeout under the stack mutex, so its updates never overlap.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeParkDistanceControl() {
    return MakeService<Skel>(nkt::services::parkdistancecontrol::ParkDistanceControl::instance_id, {
        Field<&Skel::accusticWarnings>{
            Record<Warning>{
                Const <&Warning::warningId>(1),
                Signal<&Warning::toneType,        unsigned char, 525>(),
                Signal<&Warning::toneVolume,      unsigned char, 536>(),
                Signal<&Warning::tonePauseLength, unsigned char, 526>(),
                Signal<&Warning::toneDirection,   unsigned char, 535>(),
            },
        },
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 519>()},
            Record<Note>{Const<&Note::type>(2), Signal<&Note::value, unsigned char, 524>()},
            Record<Note>{Const<&Note::type>(3), Signal<&Note::value, unsigned char, 537>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServParkDistanceControl() {
    AddServiceToMap(someip_services::MakeParkDistanceControl());
}

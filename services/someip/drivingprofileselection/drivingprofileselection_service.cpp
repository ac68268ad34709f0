// The DrivingProfileSelection SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/drivingprofileselection/drivingprofileselection_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::drivingprofileselection::skeleton::DrivingProfileSelectionSkeleton;
using Mode = nkt::services::drivingprofileselection::datatypes::DT_drivingModes_struct;
using Note = nkt::services::drivingprofileselection::datatypes::DT_notifications_struct;

// All signals of PDU 70 "UdTuPdu_FPA_1".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeDrivingProfileSelection() {
    // The signal numbers are split between the two fields by meaning, not by order: drivingModes
    // takes the outer pair 660 and 663, notifications the inner pair 661 and 662. Type 1 and 2
    // occur in both fields, so a type identifies a record only together with its field.
    return MakeService<Skel>(nkt::services::drivingprofileselection::DrivingProfileSelection::instance_id, {
        Field<&Skel::drivingModes>{
            Record<Mode>{Const<&Mode::type>(1), Signal<&Mode::value, unsigned char, 660>()},
            Record<Mode>{Const<&Mode::type>(2), Signal<&Mode::value, unsigned char, 663>()},
        },
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 661>()},
            Record<Note>{Const<&Note::type>(2), Signal<&Note::value, unsigned char, 662>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

// Both fields belong to one skeleton, so this single registration covers the driving modes and the
// notifications.
void SignalToServiceMap::ConstructSomeIPServDrivingProfileSelection() {
    AddServiceToMap(someip_services::MakeDrivingProfileSelection());
}

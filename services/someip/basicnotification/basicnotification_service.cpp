// The BasicNotification SOME/IP service: its mapping from Com receive signals to its 26 fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/basicnotification/basicnotification_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::basicnotification::skeleton::BasicNotificationSkeleton;
namespace dt = nkt::services::basicnotification::datatypes;
// clang-format off
using Pea        = dt::DT_PredictiveEfficiencyAssistNotifications_struct;
using Air        = dt::DT_airbagNotifications_struct;
using Ada        = dt::DT_attentionAndDrowsinessAssistNotifications_struct;
using Cpd        = dt::DT_childPresenceDetectionNotifications_struct;
using Perf       = dt::DT_drivePerformanceNotifications_struct;
using Servo      = dt::DT_eBrakeServoNotifications_struct;
using Ea         = dt::DT_emergencyAssistNotifications_struct;
using Call       = dt::DT_emergencyCallNotifications_struct;
using Params     = dt::DT_notificationParameters_struct;
using Pedal      = dt::DT_onePedalDrivingNotifications_struct;
using PedalWarn  = dt::DT_onePedalDrivingWarningNotifications_struct;
using Oru        = dt::DT_onlineRemoteUpdateNotifications_struct;
using Paco       = dt::DT_parkingCoordinatorNotifications_struct;
using Power      = dt::DT_powertrainNotifications_struct;
using Monitoring = dt::DT_realTimeMonitoringNotifications_struct;
using Reverse    = dt::DT_reverseGearNotifications_struct;
using Reversing  = dt::DT_reversingAssistNotifications_struct;
using Belt       = dt::DT_safetyBeltNotifications_struct;
using SeatLock   = dt::DT_seatMemoryFondSeatLockingNotifications_struct;
using Seat       = dt::DT_seatMemoryNotifications_struct;
using SideView   = dt::DT_sideAndLeavingCarViewNotifications_struct;
using Door       = dt::DT_slidingDoorNotifications_struct;
using Column     = dt::DT_steeringColumnLockNotifications_struct;
using Heating    = dt::DT_steeringWheelHeatingNotifications_struct;
using Trailer    = dt::DT_trailerNotifications_struct;
using Wiper      = dt::DT_wiperNotifications_struct;

// One record per notification: its constant, then its signal. A record is present while its
// signal's PDU is received; the seven fields without a signal keep the empty list.
std::shared_ptr<SomeIpService<Skel>> MakeBasicNotification() {
    // The constant is unique only within its field: type 0 occurs in many fields, while
    // airbagNotifications starts at 4 and safetyBeltNotifications has just 13. Signal ids do not
    // rise with it; in attentionAndDrowsinessAssistNotifications type 0 reads 600, type 1 reads
    // 604 and type 3 reads 599, so pair them row by row. Records sharing a PDU come and go
    // together, as the three of PDU 23 do, whereas emergencyAssistNotifications spans two PDUs and
    // can hold only one of its two records. A PDU may also feed several fields: 66 and 39 each
    // feed two. Record<Pedal>{} and its like still name the element type, without any member rows.
    return MakeService<Skel>(nkt::services::basicnotification::BasicNotification::instance_id, {
        // PDU 39 "Motor_53"
        Field<&Skel::PredictiveEfficiencyAssistNotifications>{
            Record<Pea>{Const<&Pea::type>(0), Signal<&Pea::value, unsigned char, 288>()},
        },
        // PDU 23 "Airbag_01"
        Field<&Skel::airbagNotifications>{
            Record<Air>{Const<&Air::type>(4), Signal<&Air::value, unsigned char, 4>()},
            Record<Air>{Const<&Air::type>(5), Signal<&Air::value, unsigned char, 3>()},
            Record<Air>{Const<&Air::type>(6), Signal<&Air::value, unsigned char, 2>()},
        },
        // PDU 66 "UdTuPdu_ADA_1"
        Field<&Skel::attentionAndDrowsinessAssistNotifications>{
            Record<Ada>{Const<&Ada::type>(0), Signal<&Ada::value, unsigned char, 600>()},
            Record<Ada>{Const<&Ada::type>(1), Signal<&Ada::value, unsigned char, 604>()},
            Record<Ada>{Const<&Ada::type>(2), Signal<&Ada::value, unsigned char, 605>()},
            Record<Ada>{Const<&Ada::type>(3), Signal<&Ada::value, unsigned char, 599>()},
            Record<Ada>{Const<&Ada::type>(4), Signal<&Ada::value, unsigned char, 603>()},
            Record<Ada>{Const<&Ada::type>(5), Signal<&Ada::value, unsigned char, 606>()},
            Record<Ada>{Const<&Ada::type>(6), Signal<&Ada::value, unsigned char, 607>()},
            Record<Ada>{Const<&Ada::type>(7), Signal<&Ada::value, unsigned char, 602>()},
            Record<Ada>{Const<&Ada::type>(8), Signal<&Ada::value, unsigned char, 601>()},
        },
        // PDU 71 "UdTuPdu_CPD_1"
        Field<&Skel::childPresenceDetectionNotifications>{
            Record<Cpd>{Const<&Cpd::type>(0), Signal<&Cpd::value, unsigned char, 664>()},
        },
        // PDU 40 "Motor_54"
        Field<&Skel::drivePerformanceNotifications>{
            Record<Perf>{Const<&Perf::type>(0), Signal<&Perf::value, unsigned char, 294>()},
        },
        // PDU 0 "EBKV_03"
        Field<&Skel::eBrakeServoNotifications>{
            Record<Servo>{Const<&Servo::type>(0), Signal<&Servo::value, unsigned char, 1>()},
        },
        // PDUs 47 "EA_02", 46 "EA_01"
        Field<&Skel::emergencyAssistNotifications>{
            Record<Ea>{Const<&Ea::type>(2), Signal<&Ea::value, unsigned char, 403>()},
            Record<Ea>{Const<&Ea::type>(3), Signal<&Ea::value, unsigned char, 399>()},
        },
        // PDU 2 "TM_01"
        Field<&Skel::emergencyCallNotifications>{
            Record<Call>{Const<&Call::type>(0), Signal<&Call::value, unsigned char, 12>()},
            Record<Call>{Const<&Call::type>(1), Signal<&Call::value, unsigned char, 10>()},
            Record<Call>{Const<&Call::type>(2), Signal<&Call::value, unsigned char, 11>()},
        },
        // PDU 66 "UdTuPdu_ADA_1"
        Field<&Skel::notificationParameters>{
            Record<Params>{Const<&Params::elementId>(0), Signal<&Params::drivingTimeValue, unsigned short, 598>()},
        },
        Field<&Skel::onePedalDrivingNotifications>{Record<Pedal>{}},
        // PDU 38 "Motor_52"
        Field<&Skel::onePedalDrivingWarningNotifications>{
            Record<PedalWarn>{Const<&PedalWarn::elementId>(0), Signal<&PedalWarn::value, unsigned char, 268>()},
        },
        // PDU 83 "UdTuPdu_ORUGUARD1_1"
        Field<&Skel::onlineRemoteUpdateNotifications>{
            Record<Oru>{Const<&Oru::type>(0), Signal<&Oru::oruWarning, unsigned char, 711>()},
        },
        // PDU 84 "UdTuPdu_PaCo_1"
        Field<&Skel::parkingCoordinatorNotifications>{
            Record<Paco>{Const<&Paco::type>(1), Signal<&Paco::value, unsigned char, 713>()},
            Record<Paco>{Const<&Paco::type>(2), Signal<&Paco::value, unsigned char, 714>()},
            Record<Paco>{Const<&Paco::type>(3), Signal<&Paco::value, unsigned char, 715>()},
            Record<Paco>{Const<&Paco::type>(4), Signal<&Paco::value, unsigned char, 716>()},
            Record<Paco>{Const<&Paco::type>(5), Signal<&Paco::value, unsigned char, 717>()},
            Record<Paco>{Const<&Paco::type>(6), Signal<&Paco::value, unsigned char, 718>()},
            Record<Paco>{Const<&Paco::type>(7), Signal<&Paco::value, unsigned char, 719>()},
            Record<Paco>{Const<&Paco::type>(8), Signal<&Paco::value, unsigned char, 720>()},
            Record<Paco>{Const<&Paco::type>(9), Signal<&Paco::value, unsigned char, 721>()},
        },
        // PDUs 34 "Motor_18", 39 "Motor_53", 43 "WBA_03"
        Field<&Skel::powertrainNotifications>{
            Record<Power>{Const<&Power::type>(1), Signal<&Power::value, unsigned char, 232>()},
            Record<Power>{Const<&Power::type>(2), Signal<&Power::value, unsigned char, 287>()},
            Record<Power>{Const<&Power::type>(3), Signal<&Power::value, unsigned char, 324>()},
            Record<Power>{Const<&Power::type>(4), Signal<&Power::value, unsigned char, 325>()},
            Record<Power>{Const<&Power::type>(5), Signal<&Power::value, unsigned char, 323>()},
        },
        Field<&Skel::realTimeMonitoringNotifications>{Record<Monitoring>{}},
        Field<&Skel::reverseGearNotifications>{Record<Reverse>{}},
        Field<&Skel::reversingAssistNotifications>{Record<Reversing>{}},
        // PDU 24 "Airbag_06"
        Field<&Skel::safetyBeltNotifications>{
            Record<Belt>{Const<&Belt::type>(13), Signal<&Belt::value, unsigned char, 192>()},
        },
        Field<&Skel::seatMemoryFondSeatLockingNotifications>{Record<SeatLock>{}},
        // PDUs 6 "Mem_FS_01", 4 "Mem_BFS_01", 7 "Mem_FS_Fond_01", 5 "Mem_BFS_Fond_01"
        Field<&Skel::seatMemoryNotifications>{
            Record<Seat>{Const<&Seat::type>(0), Signal<&Seat::value, unsigned char, 33>()},
            Record<Seat>{Const<&Seat::type>(1), Signal<&Seat::value, unsigned char, 26>()},
            Record<Seat>{Const<&Seat::type>(2), Signal<&Seat::value, unsigned char, 34>()},
            Record<Seat>{Const<&Seat::type>(3), Signal<&Seat::value, unsigned char, 27>()},
        },
        Field<&Skel::sideAndLeavingCarViewNotifications>{Record<SideView>{}},
        // PDUs 13 "TSG_HFS_01", 12 "TSG_HBFS_02"
        Field<&Skel::slidingDoorNotifications>{
            Record<Door>{Const<&Door::type>(0), Signal<&Door::value, unsigned char, 115>()},
            Record<Door>{Const<&Door::type>(1), Signal<&Door::value, unsigned char, 101>()},
        },
        // PDU 60 "ELV_01"
        Field<&Skel::steeringColumnLockNotifications>{
            Record<Column>{Const<&Column::type>(0), Signal<&Column::value, unsigned char, 578>()},
            Record<Column>{Const<&Column::type>(1), Signal<&Column::value, unsigned char, 579>()},
            Record<Column>{Const<&Column::type>(2), Signal<&Column::value, unsigned char, 580>()},
        },
        // PDU 22 "Klima_12"
        Field<&Skel::steeringWheelHeatingNotifications>{
            Record<Heating>{Const<&Heating::type>(0), Signal<&Heating::value, unsigned char, 959>()},
        },
        // PDU 3 "Anhaenger_01"
        Field<&Skel::trailerNotifications>{
            Record<Trailer>{Const<&Trailer::type>(0), Signal<&Trailer::value, unsigned char, 23>()},
            Record<Trailer>{Const<&Trailer::type>(1), Signal<&Trailer::value, unsigned char, 13>()},
        },
        Field<&Skel::wiperNotifications>{Record<Wiper>{}},
    });
}
// clang-format on

}  // namespace someip_services

// This member function is the link between the map and the mapping table above: it takes no
// arguments and returns nothing, so the service is reachable afterwards only through what
// AddServiceToMap does with it. It stands after the closing brace of someip_services because a
// member of a global class cannot be defined inside another namespace. The short aliases such as
// Skel and Pea belong to that namespace and are not visible here without a prefix.
void SignalToServiceMap::ConstructSomeIPServBasicNotification() {
    // The argument is evaluated first, so the service is already built and offered when
    // registration begins, and if building throws, AddServiceToMap is not called. The shared_ptr
    // is a temporary that dies at the end of this statement; the service outlives it only if
    // another shared_ptr to it has been kept by then. Each run calls the factory again, with no
    // test for a service registered earlier.
    AddServiceToMap(someip_services::MakeBasicNotification());
}

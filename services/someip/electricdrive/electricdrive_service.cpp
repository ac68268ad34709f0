// The ElectricDrive SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/electricdrive/electricdrive_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::electricdrive::skeleton::ElectricDriveSkeleton;
using Drive = nkt::services::electricdrive::datatypes::DT_electricDrives_struct;
using Note = nkt::services::electricdrive::datatypes::DT_notifications_struct;

// Drive 1: PDU 27 "EM1_01" (206-210), PDU 28 "EM1_03" (213, 214);
// drive 2: PDU 29 "EM2_01" (215-219), PDU 30 "EM2_03" (222, 223); notifications: PDU 36 "Motor_41".
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeElectricDrive() {
    // Drive 2 repeats the entries of drive 1 with each signal number raised by 9, for example
    // torque 207 and 216, so a change to a range, factor or offset normally belongs in both
    // records. A scaled value is raw * factor + offset within the given raw range: torque raw 2046
    // gives 0.0 and raw 2050 gives 2.0, while speed raw 10000 gives 0. The top speed value, 32765
    // - 10000 = 22765, still fits the short it is stored in. Entries follow the struct members
    // rather than the signal numbers, hence 209 before 207. The mode is passed on as received,
    // without scaling.
    return MakeService<Skel>(nkt::services::electricdrive::ElectricDrive::instance_id, {
        Field<&Skel::electricDrives>{
            Record<Drive>{
                Const <&Drive::driveID>(1),
                Signal<&Drive::currentMode,           unsigned char,  206>(),
                Scaled<&Drive::currentVoltage,        unsigned short, 209, 0,  4093, float>      (0.25f,    0.0f),
                Scaled<&Drive::currentTorque,         unsigned short, 207, 0,  4093, float>      (0.5f, -1023.0f),
                Scaled<&Drive::currentSpeedrpm,       unsigned short, 208, 0, 32765, short>      (1,      -10000),
                Scaled<&Drive::currentTemperatureInv, unsigned char,  214, 0,   253, signed char>(1,         -40),
                Scaled<&Drive::currentDCCurrent,      unsigned short, 210, 0,  4093, float>      (0.5f, -1023.0f),
                Scaled<&Drive::currentTemperatureEM,  unsigned short, 213, 0,   509, short>      (1,         -40),
            },
            Record<Drive>{
                Const <&Drive::driveID>(2),
                Signal<&Drive::currentMode,           unsigned char,  215>(),
                Scaled<&Drive::currentVoltage,        unsigned short, 218, 0,  4093, float>      (0.25f,    0.0f),
                Scaled<&Drive::currentTorque,         unsigned short, 216, 0,  4093, float>      (0.5f, -1023.0f),
                Scaled<&Drive::currentSpeedrpm,       unsigned short, 217, 0, 32765, short>      (1,      -10000),
                Scaled<&Drive::currentTemperatureInv, unsigned char,  223, 0,   253, signed char>(1,         -40),
                Scaled<&Drive::currentDCCurrent,      unsigned short, 219, 0,  4093, float>      (0.5f, -1023.0f),
                Scaled<&Drive::currentTemperatureEM,  unsigned short, 222, 0,   509, short>      (1,         -40),
            },
        },
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(0), Signal<&Note::value, unsigned char, 242>()},
            Record<Note>{Const<&Note::type>(1), Signal<&Note::value, unsigned char, 243>()},
        },
    });
}
// clang-format on

}  // namespace someip_services

// The two drives are elements of one field in one service instance, told apart by driveID, so a
// further drive would need another record in MakeElectricDrive and not another registration here.
void SignalToServiceMap::ConstructSomeIPServElectricDrive() { AddServiceToMap(someip_services::MakeElectricDrive()); }

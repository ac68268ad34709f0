// The ObdInformation SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/obdinformation/obdinformation_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::obdinformation::skeleton::ObdInformationSkeleton;
using Note = nkt::services::obdinformation::datatypes::DT_notifications_struct;
using Settings = nkt::services::obdinformation::datatypes::DT_settings_struct;

// PDU 35 "Motor_26": 234; PDU 40 "Motor_54": the flags 304-312; PDU 41 "Motor_Code_01": 318.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeObdInformation() {
    // Each row names its target member, so the signal ids need not ascend: the second flag reads
    // 308 and the third 305. Of the range 304-312, id 306 is not read here. The settings record
    // draws on two PDUs, its eight flags on PDU 40 and obdType on PDU 41, so one reception brings
    // new values for only part of it. Both elementId values are constants and depend on no signal.
    return MakeService<Skel>(nkt::services::obdinformation::ObdInformation::instance_id, {
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::elementId>(1), Signal<&Note::malfunctionIndicatorLamp, unsigned char, 234>()},
        },
        Field<&Skel::settings>{
            Record<Settings>{
                Const <&Settings::elementId>(1),
                Signal<&Settings::isClearEventMemoryForbidden,                       unsigned char, 304>(),
                Signal<&Settings::isColdStartDenominatorIncrementConditionFulfilled, unsigned char, 308>(),
                Signal<&Settings::isColdStartDenominatorDisabled,                    unsigned char, 305>(),
                Signal<&Settings::isGeneralDenominatorDisabled,                      unsigned char, 307>(),
                Signal<&Settings::isMinimumTripConditionFullfiled,                   unsigned char, 309>(),  // fixed text
                Signal<&Settings::isDrivingCycleQualified,                           unsigned char, 310>(),
                Signal<&Settings::isWarmUpCycleQualified,                            unsigned char, 311>(),
                Signal<&Settings::isGeneralDenominatorIncrementConditionFulfilled,   unsigned char, 312>(),
                Signal<&Settings::obdType,                                           unsigned char, 318>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// MakeObdInformation finishes before AddServiceToMap starts, so the map is handed a complete
// service with both fields mapped. Each call builds from the same instance_id, which is why one
// call per map is expected.
void SignalToServiceMap::ConstructSomeIPServObdInformation() { AddServiceToMap(someip_services::MakeObdInformation()); }

// The OperationalSensorData SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/operationalsensordata/operationalsensordata_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::operationalsensordata::skeleton::OperationalSensorDataSkeleton;
using Note = nkt::services::operationalsensordata::datatypes::DT_notifications_struct;
using Sensor = nkt::services::operationalsensordata::datatypes::DT_sensorData_struct;

// PDU 59 "BCM_01": the fluid levels 568-570; PDU 64 "Wischer_01": 594.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeOperationalSensorData() {
    // The two fields have separate sources: PDU 64 drives only notifications, PDU 59 only
    // sensorData. The notification type is the constant 0 here, not 1. The level signals run
    // downwards, coolant 570, washer fluid 569, brake fluid 568, so do not sort them without
    // moving the members along.
    return MakeService<Skel>(nkt::services::operationalsensordata::OperationalSensorData::instance_id, {
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(0), Signal<&Note::value, unsigned char, 594>()},
        },
        Field<&Skel::sensorData>{
            Record<Sensor>{
                Const <&Sensor::elementId>(1),
                Signal<&Sensor::isCoolantLevelBelowMinimum,     unsigned char, 570>(),
                Signal<&Sensor::isWasherFluidLevelBelowMinimum, unsigned char, 569>(),
                Signal<&Sensor::isBrakeFluidBelowMinimum,       unsigned char, 568>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// Run this once per map, since each call builds the service anew under the same instance_id.
void SignalToServiceMap::ConstructSomeIPServOperationalSensorData() {
    // The shared pointer goes straight into the map; no other reference is kept here.
    AddServiceToMap(someip_services::MakeOperationalSensorData());
}

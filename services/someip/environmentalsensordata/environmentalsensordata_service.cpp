// The EnvironmentalSensorData SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/environmentalsensordata/environmentalsensordata_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::environmentalsensordata::skeleton::EnvironmentalSensorDataSkeleton;
using Rec = nkt::services::environmentalsensordata::datatypes::DT_sensorData_struct;

// PDU 61 "Klima_Sensor_02": 581, 582; PDU 63 "RLS_01": 587.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeEnvironmentalSensorData() {
    // Signal 581 feeds three members: raw 120 gives the temperature 120 * 0.5 - 50 = 10.0, while
    // the logical value stays 120. Raw 254 lies above the limit of 252 and is not scaled, so a
    // reader has to look at the value type before using the temperature. Keep the range 0 to 252
    // the same in the Scaled and ValueType entries, or the two would disagree about which values
    // are valid. The failure flag comes from its own signal, 582.
    return MakeService<Skel>(nkt::services::environmentalsensordata::EnvironmentalSensorData::instance_id, {
        Field<&Skel::sensorData>{
            Record<Rec>{
                Const    <&Rec::elementId>(1),
                Scaled   <&Rec::outdoorRawTemperature,             unsigned char, 581, 0, 252, float>(0.5f, -50.0f),
                Signal   <&Rec::outdoorRawTemperatureLogicalValue, unsigned char, 581>(),
                ValueType<&Rec::outdoorRawTemperatureValueType,    unsigned char, 581, 0, 252, 254, 255>(),
                Signal   <&Rec::isOutdoorRawTemperatureFailure,    unsigned char, 582>(),
                Signal   <&Rec::preciptationLogicalValue,          unsigned char, 587>(),  // fixed text
                ValueType<&Rec::preciptationValueType,             unsigned char, 587, 0, 15, 14, 15>(),  // fixed text
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServEnvironmentalSensorData() {
    AddServiceToMap(someip_services::MakeEnvironmentalSensorData());
}

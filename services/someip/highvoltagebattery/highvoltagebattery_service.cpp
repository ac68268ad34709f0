// The HighVoltageBattery SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/highvoltagebattery/highvoltagebattery_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::highvoltagebattery::skeleton::HighVoltageBatterySkeleton;
using Energy = nkt::services::highvoltagebattery::datatypes::DT_energy_struct;
using Note = nkt::services::highvoltagebattery::datatypes::DT_notifications_struct;
using Warning = nkt::services::highvoltagebattery::datatypes::DT_rtmWarnings_struct;
using Temp = nkt::services::highvoltagebattery::datatypes::DT_temperatureMeasurements_struct;
using Volt = nkt::services::highvoltagebattery::datatypes::DT_voltageMeasurements_struct;

// PDU 17 "BMS_05": 124-127; PDU 18 "BMS_07": 128; PDU 19 "BMS_11": the measurements 130-133;
// PDU 20 "BMS_28": the warning levels 136-149 and the module, sensor and cell numbers 134, 135,
// 176-181. Element 0 of both measurement fields reads the higher measurement signal. Raw values
// outside a valid range pass unscaled; the value type says which case it is.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeHighVoltageBattery() {
    // Energy is raw * 10, up to 327670, which needs the unsigned int although the signal has 16
    // bits; the overflow flag is a separate signal. Temperature raw 130 gives 130 * 0.5 - 40 =
    // 25.0, and voltage raw 2700 gives 3700 while voltageLogicalValue keeps 2700. In the
    // measurement fields the numbers run in opposite directions: element 0 pairs temperature 131
    // with module 176 and sensor 134, element 1 pairs 130 with 177 and 135. Swapping just one of
    // them would attach a reading to the wrong place. The warning types use 136 to 149 once each,
    // in no numeric order: type 0 reads 144, type 5 reads 149.
    return MakeService<Skel>(nkt::services::highvoltagebattery::HighVoltageBattery::instance_id, {
        Field<&Skel::energy>{
            Record<Energy>{
                Const <&Energy::type>(0),
                Scaled<&Energy::value,         unsigned short, 126, 0, 32767, unsigned int>(10u, 0u),
                Signal<&Energy::hasOverflowed, unsigned char,  127>(),
            },
            Record<Energy>{
                Const <&Energy::type>(1),
                Scaled<&Energy::value,         unsigned short, 124, 0, 32767, unsigned int>(10u, 0u),
                Signal<&Energy::hasOverflowed, unsigned char,  125>(),
            },
        },
        Field<&Skel::notifications>{
            Record<Note>{Const<&Note::type>(0), Signal<&Note::value, unsigned char, 128>()},
        },
        Field<&Skel::rtmWarnings>{
            Record<Warning>{Const<&Warning::type>( 0), Signal<&Warning::warningLevel, unsigned char, 144>()},
            Record<Warning>{Const<&Warning::type>( 1), Signal<&Warning::warningLevel, unsigned char, 143>()},
            Record<Warning>{Const<&Warning::type>( 2), Signal<&Warning::warningLevel, unsigned char, 142>()},
            Record<Warning>{Const<&Warning::type>( 3), Signal<&Warning::warningLevel, unsigned char, 148>()},
            Record<Warning>{Const<&Warning::type>( 4), Signal<&Warning::warningLevel, unsigned char, 147>()},
            Record<Warning>{Const<&Warning::type>( 5), Signal<&Warning::warningLevel, unsigned char, 149>()},
            Record<Warning>{Const<&Warning::type>( 6), Signal<&Warning::warningLevel, unsigned char, 146>()},
            Record<Warning>{Const<&Warning::type>( 7), Signal<&Warning::warningLevel, unsigned char, 145>()},
            Record<Warning>{Const<&Warning::type>( 8), Signal<&Warning::warningLevel, unsigned char, 140>()},
            Record<Warning>{Const<&Warning::type>( 9), Signal<&Warning::warningLevel, unsigned char, 139>()},
            Record<Warning>{Const<&Warning::type>(10), Signal<&Warning::warningLevel, unsigned char, 141>()},
            Record<Warning>{Const<&Warning::type>(11), Signal<&Warning::warningLevel, unsigned char, 138>()},
            Record<Warning>{Const<&Warning::type>(12), Signal<&Warning::warningLevel, unsigned char, 137>()},
            Record<Warning>{Const<&Warning::type>(13), Signal<&Warning::warningLevel, unsigned char, 136>()},
        },
        Field<&Skel::temperatureMeasurements>{
            Record<Temp>{
                Const    <&Temp::meassurementType>(0),  // fixed text
                Scaled   <&Temp::temperature,          unsigned char, 131, 0, 252, float>(0.5f, -40.0f),
                ValueType<&Temp::temperatureValueType, unsigned char, 131, 0, 252, 254, 255>(),
                Signal   <&Temp::moduleID,             unsigned char, 176>(),
                Signal   <&Temp::sensorID,             unsigned char, 134>(),
            },
            Record<Temp>{
                Const    <&Temp::meassurementType>(1),  // fixed text
                Scaled   <&Temp::temperature,          unsigned char, 130, 0, 252, float>(0.5f, -40.0f),
                ValueType<&Temp::temperatureValueType, unsigned char, 130, 0, 252, 254, 255>(),
                Signal   <&Temp::moduleID,             unsigned char, 177>(),
                Signal   <&Temp::sensorID,             unsigned char, 135>(),
            },
        },
        Field<&Skel::voltageMeasurements>{
            Record<Volt>{
                Const    <&Volt::meassurementType>(0),  // fixed text
                Scaled   <&Volt::voltage,             unsigned short, 133, 0, 4091, unsigned short>(1, 1000),
                ValueType<&Volt::voltageValueType,    unsigned short, 133, 0, 4091, 4094, 4095>(),
                Signal   <&Volt::voltageLogicalValue, unsigned short, 133>(),
                Signal   <&Volt::moduleID,            unsigned char,  178>(),
                Signal   <&Volt::cellID,              unsigned char,  180>(),
            },
            Record<Volt>{
                Const    <&Volt::meassurementType>(1),  // fixed text
                Scaled   <&Volt::voltage,             unsigned short, 132, 0, 4091, unsigned short>(1, 1000),
                ValueType<&Volt::voltageValueType,    unsigned short, 132, 0, 4091, 4094, 4095>(),
                Signal   <&Volt::voltageLogicalValue, unsigned short, 132>(),
                Signal   <&Volt::moduleID,            unsigned char,  179>(),
                Signal   <&Volt::cellID,              unsigned char,  181>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

// One call registers the five fields together, since they are members of the same skeleton. A new
// record or field therefore goes into MakeHighVoltageBattery and needs no change here. When a
// measurement's valid range changes there, its Scaled and ValueType entries have to change
// together in both elements: with 252 in one and 250 in the other, raw 251 would be scaled but not
// classed as valid.
void SignalToServiceMap::ConstructSomeIPServHighVoltageBattery() {
    // The argument is evaluated first, so the service is completely built before AddServiceToMap
    // runs, and an exception thrown while building it would leave the map without an entry. The
    // shared_ptr is a temporary: this function keeps no reference of its own once the call
    // returns.
    AddServiceToMap(someip_services::MakeHighVoltageBattery());
}

// Generated interface EnvironmentalSensorData: data records and field types.
#ifndef TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_H
#define TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::environmentalsensordata {
namespace datatypes {

// Describes a service whose one field is a vector of sensor records. A record holds optional
// readings together with members that qualify them, and its tag table and visit method present all
// of them in one fixed order. The service struct links the vector type to the ids for getting the
// field and for its notification. Both enums are open 32-bit numbers without named values.
enum class DT_EnvironmentalSensorData_sensorData_outdoorRawTemperatureValueType : std::uint32_t {};
enum class DT_EnvironmentalSensorData_sensorData_preciptationValueType : std::uint32_t {};

// Members are independent optionals: nothing here ties a temperature to its value type or its
// failure flag, so a reader has to check the presence of each one. The spelling of the member
// names is part of the interface for code that uses them.
struct DT_sensorData_struct {
    ox::com::optional<std::uint32_t>                                                        elementId;
    ox::com::optional<float>                                                                outdoorRawTemperature;
    ox::com::optional<std::uint32_t>                                                        outdoorRawTemperatureLogicalValue;
    ox::com::optional<DT_EnvironmentalSensorData_sensorData_outdoorRawTemperatureValueType> outdoorRawTemperatureValueType;
    ox::com::optional<bool>                                                                 isOutdoorRawTemperatureFailure;
    ox::com::optional<std::uint8_t>                                                         preciptationLogicalValue;
    ox::com::optional<DT_EnvironmentalSensorData_sensorData_preciptationValueType>          preciptationValueType;

    // Wire types are mixed here: the bool and the uint8_t take bits8, everything else bits32.
    // Changing a member's type means checking its entry, since the compiler does not compare the
    // two.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // The array is static, so the pointers returned below do not dangle. Position and id agree
        // for every entry, 0 to 6.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // elementId
            {W::bits32, 1},  // outdoorRawTemperature
            {W::bits32, 2},  // outdoorRawTemperatureLogicalValue
            {W::bits32, 3},  // outdoorRawTemperatureValueType
            {W::bits8, 4},  // isOutdoorRawTemperatureFailure
            {W::bits8, 5},  // preciptationLogicalValue
            {W::bits32, 6},  // preciptationValueType
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // The calls follow the table, for example tag[4] with bits8 for the failure flag. Shifting
        // one index would pair a member with a tag of another id and, around positions 4 to 6,
        // possibly another width.
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(outdoorRawTemperature, tag[1]);
        visitor(outdoorRawTemperatureLogicalValue, tag[2]);
        visitor(outdoorRawTemperatureValueType, tag[3]);
        visitor(isOutdoorRawTemperatureFailure, tag[4]);
        visitor(preciptationLogicalValue, tag[5]);
        visitor(preciptationValueType, tag[6]);
    }
};

}  // namespace datatypes

struct EnvironmentalSensorData {
    static constexpr const char* service_id = "nkt::services::environmentalsensordata::EnvironmentalSensorData";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;

    struct sensorData {
        using FieldType = std::vector<datatypes::DT_sensorData_struct>;
        // Inherits No_application_errors, which marks the getter as one without error types of its
        // own.
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

}  // namespace nkt::services::environmentalsensordata

#endif  // TSRO_INTERFACES_ENVIRONMENTALSENSORDATA_H
// clang-format on

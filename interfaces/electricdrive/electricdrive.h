// Generated interface ElectricDrive: data records and field types.
#ifndef TSRO_INTERFACES_ELECTRICDRIVE_H
#define TSRO_INTERFACES_ELECTRICDRIVE_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::electricdrive {
namespace datatypes {

// Describes a service with two fields: a vector of per-drive measurement records and a vector of
// type and value notifications. Each record lists its optional members, publishes a tag table for
// them, and offers visit, which walks the members in tag order. The service struct connects each
// vector type to the ids used to get it and to notify about it. Since the enums declare no
// enumerators, received numbers need no entry here to be stored.
enum class DT_ElectricDrive_electricDrives_currentMode : std::uint32_t {};
enum class DT_ElectricDrive_notifications_type : std::uint32_t {};

// Every member is optional, so a record can carry some readings and leave out others. An absent
// reading therefore differs from a reading of zero.
struct DT_electricDrives_struct {
    ox::com::optional<std::uint32_t>                               driveID;
    ox::com::optional<DT_ElectricDrive_electricDrives_currentMode> currentMode;
    ox::com::optional<float>                                       currentVoltage;
    ox::com::optional<float>                                       currentTorque;
    ox::com::optional<float>                                       currentSpeedrpm;
    ox::com::optional<std::int32_t>                                currentTemperatureInv;
    ox::com::optional<float>                                       currentDCCurrent;
    ox::com::optional<std::int32_t>                                currentTemperatureEM;

    // All eight members are four bytes wide, so enum, integer and float alike use bits32. The wire
    // type gives only the size: whether four bytes are a float or a signed integer follows from
    // the member's own type.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // Built once on first use and shared by all records. Ids run from 0 to 7 and equal the
        // array positions that visit relies on.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // driveID
            {W::bits32, 1},  // currentMode
            {W::bits32, 2},  // currentVoltage
            {W::bits32, 3},  // currentTorque
            {W::bits32, 4},  // currentSpeedrpm
            {W::bits32, 5},  // currentTemperatureInv
            {W::bits32, 6},  // currentDCCurrent
            {W::bits32, 7},  // currentTemperatureEM
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // Each index must name the same member as the table comment, for example tag[5] for
        // currentTemperatureInv. As all entries are bits32, swapped indexes would still compile
        // and match in width, but would label one reading as another.
        const auto* tag = get_tlv_tags().first;
        visitor(driveID, tag[0]);
        visitor(currentMode, tag[1]);
        visitor(currentVoltage, tag[2]);
        visitor(currentTorque, tag[3]);
        visitor(currentSpeedrpm, tag[4]);
        visitor(currentTemperatureInv, tag[5]);
        visitor(currentDCCurrent, tag[6]);
        visitor(currentTemperatureEM, tag[7]);
    }
};

struct DT_notifications_struct {
    ox::com::optional<DT_ElectricDrive_notifications_type> type;
    ox::com::optional<std::uint32_t>                       value;

    // This table belongs to this record alone. Ids start again at 0, because they only need to be
    // distinct within one record.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // type
            {W::bits32, 1},  // value
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // Members are passed as optionals, without a presence check.
        const auto* tag = get_tlv_tags().first;
        visitor(type, tag[0]);
        visitor(value, tag[1]);
    }
};

}  // namespace datatypes

struct ElectricDrive {
    static constexpr const char* service_id = "nkt::services::electricdrive::ElectricDrive";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00020002;

    struct electricDrives {
        using FieldType = std::vector<datatypes::DT_electricDrives_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };

    // Takes ids 1 and 1, after electricDrives with 0 and 0. An id must stay unique among the
    // methods, or among the events, of this service.
    struct notifications {
        using FieldType = std::vector<datatypes::DT_notifications_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 1;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 1;
        };
    };
};

}  // namespace nkt::services::electricdrive

#endif  // TSRO_INTERFACES_ELECTRICDRIVE_H
// clang-format on

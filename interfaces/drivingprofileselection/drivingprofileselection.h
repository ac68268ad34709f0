// Generated interface DrivingProfileSelection: data records and field types.
#ifndef TSRO_INTERFACES_DRIVINGPROFILESELECTION_H
#define TSRO_INTERFACES_DRIVINGPROFILESELECTION_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::drivingprofileselection {
namespace datatypes {

// Describes a service with two independent fields, each a vector of small records made of a type
// and a value. Every record type supplies a static tag table and a visit method that pairs its
// members with those tags, so code walking a record needs no knowledge of its layout. The service
// struct then binds each vector type to the ids of its get method and its notify event. The enums
// name no values here, so numbers outside a known set are still representable.
enum class DT_DrivingProfileSelection_drivingModes_type : std::uint32_t {};
enum class DT_DrivingProfileSelection_drivingModes_value : std::uint32_t {};
enum class DT_DrivingProfileSelection_notifications_type : std::uint32_t {};

struct DT_drivingModes_struct {
    ox::com::optional<DT_DrivingProfileSelection_drivingModes_type>  type;
    ox::com::optional<DT_DrivingProfileSelection_drivingModes_value> value;

    // Both members are enums over uint32, hence bits32 twice. The static array outlives the call,
    // so callers may keep the returned range.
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
        // first points at the start of the table, so tag[1] is the entry with id 1. A new member
        // needs a table entry and a visitor call at the same position.
        const auto* tag = get_tlv_tags().first;
        visitor(type, tag[0]);
        visitor(value, tag[1]);
    }
};

// Unlike in DT_drivingModes_struct, value is a plain number here, not an enum. The wire width is
// the same, so both tables hold the same entries.
struct DT_notifications_struct {
    ox::com::optional<DT_DrivingProfileSelection_notifications_type> type;
    ox::com::optional<std::uint32_t>                                 value;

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
        // Empty optionals reach the visitor too, so it has to check for presence itself.
        const auto* tag = get_tlv_tags().first;
        visitor(type, tag[0]);
        visitor(value, tag[1]);
    }
};

}  // namespace datatypes

struct DrivingProfileSelection {
    static constexpr const char* service_id = "nkt::services::drivingprofileselection::DrivingProfileSelection";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00020002;

    struct drivingModes {
        using FieldType = std::vector<datatypes::DT_drivingModes_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };

    // Second field, so its ids are 1 where drivingModes uses 0. Method ids and event ids are
    // counted separately, which is why Get and Notify can share a number.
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

}  // namespace nkt::services::drivingprofileselection

#endif  // TSRO_INTERFACES_DRIVINGPROFILESELECTION_H
// clang-format on

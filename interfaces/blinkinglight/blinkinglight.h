// Generated interface BlinkingLight: data records and field types.
#ifndef TSRO_INTERFACES_BLINKINGLIGHT_H
#define TSRO_INTERFACES_BLINKINGLIGHT_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::blinkinglight {
namespace datatypes {

// Describes a service with one field in types alone: the record the field carries, the ids for
// reading it and for its notifications, and the tags that mark each record member in SOME/IP data.
// A field value is a vector of records, and visit hands a visitor every member of one record with
// its tag from get_tlv_tags. The enums list no enumerators, so a number must be cast to them, and
// any 32-bit value fits.
enum class DT_BlinkingLight_blinkingModes_mode : std::uint32_t {};
enum class DT_BlinkingLight_blinkingModes_requester : std::uint32_t {};

struct DT_blinkingModes_struct {
    ox::com::optional<DT_BlinkingLight_blinkingModes_mode>      mode;
    ox::com::optional<bool>                                     isActive;
    ox::com::optional<DT_BlinkingLight_blinkingModes_requester> requester;

    // The table is a function-local static, so the returned pointers stay valid after the call. An
    // entry's wire type must match its member's width: bits32 for the uint32-based enums, bits8
    // for the bool.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // mode
            {W::bits8, 1},  // isActive
            {W::bits32, 2},  // requester
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // Tags are picked by array position, so the table and these calls must keep the same
        // order. Optionals are passed on even when empty, which leaves absent members to the
        // visitor.
        const auto* tag = get_tlv_tags().first;
        visitor(mode, tag[0]);
        visitor(isActive, tag[1]);
        visitor(requester, tag[2]);
    }
};

}  // namespace datatypes

struct BlinkingLight {
    static constexpr const char* service_id = "nkt::services::blinkinglight::BlinkingLight";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;

    struct blinkingModes {
        using FieldType = std::vector<datatypes::DT_blinkingModes_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

}  // namespace nkt::services::blinkinglight

#endif  // TSRO_INTERFACES_BLINKINGLIGHT_H
// clang-format on

// Generated interface AntiTheftSystem: data records and field types.
#ifndef TSRO_INTERFACES_ANTITHEFTSYSTEM_H
#define TSRO_INTERFACES_ANTITHEFTSYSTEM_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::antitheftsystem {
namespace datatypes {

// Defines the record that systemStatus carries and how it is serialised. The field's value is a
// vector of these records; for each one, visit hands every member to a visitor together with the
// tag at the same position in the table from get_tlv_tags. Member order, table order and the
// indices in visit therefore have to change together.
enum class DT_AntiTheftSystem_systemStatus_alarmReason : std::uint32_t {};

struct DT_systemStatus_struct {
    ox::com::optional<std::uint32_t>                               elementId;
    ox::com::optional<bool>                                        isAntiTheftSystemArmed;
    ox::com::optional<DT_AntiTheftSystem_systemStatus_alarmReason> alarmReason;
    ox::com::optional<bool>                                        isAntiTheftSystemAlarming;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // Static, so the table is built once and the returned range stays valid after the call.
        // The wire type follows the member's width: bits8 for bool, bits32 for the integer and for
        // the enumeration, whose underlying type is std::uint32_t.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // elementId
            {W::bits8, 1},  // isAntiTheftSystemArmed
            {W::bits32, 2},  // alarmReason
            {W::bits8, 3},  // isAntiTheftSystemAlarming
        };
        return {std::begin(tags), std::end(tags)};
    }

    // Members without a value are passed as well; it is left to the visitor to deal with an empty
    // optional.
    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(isAntiTheftSystemArmed, tag[1]);
        visitor(alarmReason, tag[2]);
        visitor(isAntiTheftSystemAlarming, tag[3]);
    }
};

}  // namespace datatypes

struct AntiTheftSystem {
    static constexpr const char* service_id = "nkt::services::antitheftsystem::AntiTheftSystem";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;

    // Get and Notify are declared but no Set. Both use id 0, one as a method id and the other as
    // an event id.
    struct systemStatus {
        using FieldType = std::vector<datatypes::DT_systemStatus_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

}  // namespace nkt::services::antitheftsystem

#endif  // TSRO_INTERFACES_ANTITHEFTSYSTEM_H
// clang-format on

// Generated interface EmergencyCall: data records and field types.
#ifndef TSRO_INTERFACES_EMERGENCYCALL_H
#define TSRO_INTERFACES_EMERGENCYCALL_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::emergencycall {
namespace datatypes {

// Describes a service whose single field is a vector of type and value notifications. The record's
// tag table and visit method expose its members to a serializer in a fixed order, and the service
// struct ties the vector type to one get method and one notify event.
enum class DT_EmergencyCall_notifications_type : std::uint32_t {};

struct DT_notifications_struct {
    ox::com::optional<DT_EmergencyCall_notifications_type> type;
    ox::com::optional<std::uint32_t>                       value;

    // Returns the begin and end of a function-local static array, so the range remains usable
    // after the call. Both members take four bytes, hence bits32.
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
        // tag[0] and tag[1] are positions in the table above, so both lists have to change
        // together. An empty optional is still handed over.
        const auto* tag = get_tlv_tags().first;
        visitor(type, tag[0]);
        visitor(value, tag[1]);
    }
};

}  // namespace datatypes

struct EmergencyCall {
    static constexpr const char* service_id = "nkt::services::emergencycall::EmergencyCall";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;

    struct notifications {
        using FieldType = std::vector<datatypes::DT_notifications_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        // Event id 0 does not clash with method id 0 of Get, because the two are separate
        // constants for separate kinds of access.
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

}  // namespace nkt::services::emergencycall

#endif  // TSRO_INTERFACES_EMERGENCYCALL_H
// clang-format on

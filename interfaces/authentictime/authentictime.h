// Generated interface AuthenticTime: data records and field types.
#ifndef TSRO_INTERFACES_AUTHENTICTIME_H
#define TSRO_INTERFACES_AUTHENTICTIME_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace nkt::services::authentictime {
namespace datatypes {

// Defines the record that the times field carries and how it is serialised. The field's value is a
// vector of these records, and visit pairs each member with its tag from get_tlv_tags by position.
// Both enumerations name no values here, but their fixed 32-bit underlying type lets them hold any
// std::uint32_t through a cast.
enum class DT_AuthenticTime_times_type : std::uint32_t {};
enum class DT_AuthenticTime_times_available : std::uint32_t {};

// Each member is optional on its own, so a record may carry, for instance, unixDate without year,
// month and day; nothing here ties them together.
struct DT_times_struct {
    ox::com::optional<DT_AuthenticTime_times_type>      type;
    ox::com::optional<std::uint32_t>                    year;
    ox::com::optional<std::uint32_t>                    month;
    ox::com::optional<std::uint32_t>                    day;
    ox::com::optional<std::uint32_t>                    hour;
    ox::com::optional<std::uint32_t>                    minute;
    ox::com::optional<std::uint32_t>                    second;
    ox::com::optional<std::uint32_t>                    unixDate;
    ox::com::optional<std::uint32_t>                    quality;
    ox::com::optional<DT_AuthenticTime_times_available> available;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // Static, so the returned range stays valid after the call. All ten entries have the same
        // wire type, so two swapped rows would still match in width and only the ids would tell
        // the members apart.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // type
            {W::bits32, 1},  // year
            {W::bits32, 2},  // month
            {W::bits32, 3},  // day
            {W::bits32, 4},  // hour
            {W::bits32, 5},  // minute
            {W::bits32, 6},  // second
            {W::bits32, 7},  // unixDate
            {W::bits32, 8},  // quality
            {W::bits32, 9},  // available
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // The first element of the range is the start of the table, so tag[7] is {bits32, 7} and
        // belongs to unixDate. A new member needs its row and its call at the same index.
        const auto* tag = get_tlv_tags().first;
        visitor(type, tag[0]);
        visitor(year, tag[1]);
        visitor(month, tag[2]);
        visitor(day, tag[3]);
        visitor(hour, tag[4]);
        visitor(minute, tag[5]);
        visitor(second, tag[6]);
        visitor(unixDate, tag[7]);
        visitor(quality, tag[8]);
        visitor(available, tag[9]);
    }
};

}  // namespace datatypes

struct AuthenticTime {
    static constexpr const char* service_id = "nkt::services::authentictime::AuthenticTime";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00010001;

    // Readable and notified, with no Set declared. Get adds no application errors of its own.
    struct times {
        using FieldType = std::vector<datatypes::DT_times_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

}  // namespace nkt::services::authentictime

#endif  // TSRO_INTERFACES_AUTHENTICTIME_H
// clang-format on

// Test interface SetTest, written in the shape of the generated interfaces: one field with Get
// and notification, four Set-only fields (records keyed by an integer, an enumeration or a byte;
// two secret strings). The generator's test checks that tests/interfaces/fixtures/settest/
// settest.json yields the same, and the same skeleton.
#ifndef TSRO_TESTS_INTERFACES_SETTEST_SETTEST_H
#define TSRO_TESTS_INTERFACES_SETTEST_SETTEST_H

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace tsro_test::settest {
namespace datatypes {

// Declares an interface with one readable, observable field and four that can only be set,
// together with the record types they carry. Each record keeps its members as optionals and
// describes itself twice: get_tlv_tags lists wire type and data id per member, and visit passes
// each member on with the tag at the same position. The field types hold only constants and a
// value type; whichever of Get, Set and Notify is nested in them decides what the field offers.
// The enumeration has no named values, but its fixed underlying type can hold any unsigned 32-bit
// number.
enum class DT_SetTest_selection_kind : std::uint32_t {};

struct DT_status_struct {
    ox::com::optional<std::uint32_t> elementId;
    ox::com::optional<std::uint32_t> value;

    // Position in the array is what visit uses, so a new tag and its visitor call must be added at
    // the same index. The static array outlives the call, as the returned pointers need.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // elementId
            {W::bits32, 1},  // value
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(value, tag[1]);
    }
};

struct DT_offset_struct {
    ox::com::optional<std::uint32_t> elementId;
    ox::com::optional<std::uint32_t> sequenceNr;
    // Signed, yet tagged bits32 like the others: the wire type gives the width only.
    ox::com::optional<std::int32_t>  bySeconds;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // elementId
            {W::bits32, 1},  // sequenceNr
            {W::bits32, 2},  // bySeconds
        };
        return {std::begin(tags), std::end(tags)};
    }

    // Members are passed in ascending data id, the order in which the expected bytes of the Set
    // tests have them.
    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(sequenceNr, tag[1]);
        visitor(bySeconds, tag[2]);
    }
};

// With every member set, a record takes 8 times 6 bytes, so its length field holds 48 (0x30). No
// range is checked here, so a month of 13 is representable.
struct DT_dst_struct {
    ox::com::optional<std::uint32_t> elementId;
    ox::com::optional<std::uint32_t> year;
    ox::com::optional<std::uint32_t> month;
    ox::com::optional<std::uint32_t> day;
    ox::com::optional<std::uint32_t> hour;
    ox::com::optional<std::uint32_t> minute;
    ox::com::optional<std::uint32_t> second;
    ox::com::optional<std::int32_t>  byMinutes;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // elementId
            {W::bits32, 1},  // year
            {W::bits32, 2},  // month
            {W::bits32, 3},  // day
            {W::bits32, 4},  // hour
            {W::bits32, 5},  // minute
            {W::bits32, 6},  // second
            {W::bits32, 7},  // byMinutes
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(year, tag[1]);
        visitor(month, tag[2]);
        visitor(day, tag[3]);
        visitor(hour, tag[4]);
        visitor(minute, tag[5]);
        visitor(second, tag[6]);
        visitor(byMinutes, tag[7]);
    }
};

// is_secret_member goes by data id, so it has to change together with the tags if a string moves
// to another id; otherwise the traces would show its text.
struct DT_response_struct {
    ox::com::optional<std::uint32_t> elementId;
    ox::com::optional<std::string>   challenge;
    ox::com::optional<std::string>   authenticTime;

    // length32 is the form written. A request may use another length size: one with a one-byte
    // length is read as well.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},    // elementId
            {W::length32, 1},  // challenge
            {W::length32, 2},  // authenticTime
        };
        return {std::begin(tags), std::end(tags)};
    }
    // challenge and authenticTime are secrets.
    static constexpr bool is_secret_member(std::uint16_t dataId) noexcept { return dataId == 1 || dataId == 2; }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(challenge, tag[1]);
        visitor(authenticTime, tag[2]);
    }
};

// channel and level cost 3 bytes each, a 2-byte tag and the value, against 6 for kind, so a full
// record has length 12.
struct DT_selection_struct {
    ox::com::optional<DT_SetTest_selection_kind> kind;
    ox::com::optional<std::uint8_t>              channel;
    ox::com::optional<std::uint8_t>              level;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // kind
            {W::bits8, 1},   // channel
            {W::bits8, 2},   // level
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        const auto* tag = get_tlv_tags().first;
        visitor(kind, tag[0]);
        visitor(channel, tag[1]);
        visitor(level, tag[2]);
    }
};

}  // namespace datatypes

// The skeleton and the clients both take the service and instance ids from here, so a change
// reaches them together; the method and event numbers are repeated in the tests as plain literals.
struct SetTest {
    static constexpr const char* service_id = "tsro_test::settest::SetTest";
    static constexpr const char* instance_id = "SetTest_ProvidedSomeipServiceInstance";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00050001;

    // Get and Notify both have id 0: methods and events are numbered separately.
    struct status {
        using FieldType = std::vector<datatypes::DT_status_struct>;
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
        struct Notify {
            static constexpr std::uint16_t event_id = 0;
        };
    };
    // Without a nested Get or Notify there is nothing to read or subscribe to from outside; the
    // value set last is kept in the skeleton.
    struct offset {
        using FieldType = std::vector<datatypes::DT_offset_struct>;
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 1;
        };
    };
    struct dst {
        using FieldType = std::vector<datatypes::DT_dst_struct>;
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 2;
        };
    };
    struct response {
        using FieldType = std::vector<datatypes::DT_response_struct>;
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 3;
        };
    };
    struct selection {
        using FieldType = std::vector<datatypes::DT_selection_struct>;
        // Method ids must differ within the interface; 0 to 4 are taken once this one is counted.
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 4;
        };
    };
};

}  // namespace tsro_test::settest

#endif  // TSRO_TESTS_INTERFACES_SETTEST_SETTEST_H
// clang-format on

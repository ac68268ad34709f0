// A consumed interface for the proxy tests, written in the form of the generated interfaces: one
// notified field with Get and Set (`tariffs`, every member kind, nine array members) and one
// Set-only field (`guards`), with their records, TLV tags and the proxy class. The generator's
// test checks that tests/interfaces/fixtures/consumedsample/consumedsample.json yields the same.
#ifndef TSRO_TESTS_BINDING_CONSUMED_SAMPLE_H
#define TSRO_TESTS_BINDING_CONSUMED_SAMPLE_H

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "binding/generated.h"
#include "binding/optional.h"
#include "binding/proxy.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/types.h"
// clang-format off

namespace tsro::test::consumedsample {
namespace datatypes {

// The enumeration has no named values, but its fixed underlying type makes every 32-bit number a
// valid value, so a static_cast from std::uint32_t is well defined. The underlying width must
// agree with the bits32 tag used for the member.
enum class DT_ConsumedSample_guards_guardType : std::uint32_t {};
enum class DT_ConsumedSample_guards_state : std::uint32_t {};
enum class DT_ConsumedSample_tariffs_currency : std::uint32_t {};

// Each member is optional, so "not sent" stays distinct from a value of zero. A new member needs
// three edits that agree: the field, its entry in the tag table and its call in visit.
struct DT_guards_struct {
    ox::com::optional<DT_ConsumedSample_guards_guardType> guardType;
    ox::com::optional<DT_ConsumedSample_guards_state>     state;
    ox::com::optional<std::uint16_t>                      info;

    // The table is a function-local static, initialised once on first use. The returned range only
    // points into it, which is valid after the return because the table lives until the program
    // ends.
    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // Each entry pairs a wire type with a data id, and here the id equals the entry's
        // position. The wire type follows the C++ type's width: info is a std::uint16_t, so it is
        // bits16 with id 2.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},  // guardType
            {W::bits32, 1},  // state
            {W::bits16, 2},  // info
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // The first pointer of the range serves as an array base, so the indices below must stay
        // within the table. Swapping two entries without swapping the calls would give a member
        // the wrong tag.
        const auto* tag = get_tlv_tags().first;
        visitor(guardType, tag[0]);
        visitor(state, tag[1]);
        visitor(info, tag[2]);
    }
};

// Fixed-size members come first with ids 0 to 5, followed by the variable-length ones with ids 6
// to 16.
struct DT_tariffs_struct {
    ox::com::optional<std::uint32_t>                      elementId;
    ox::com::optional<bool>                               isActive;
    ox::com::optional<std::uint32_t>                      startTariffRelative;
    ox::com::optional<DT_ConsumedSample_tariffs_currency> currency;
    ox::com::optional<std::uint16_t>                      slot;
    ox::com::optional<float>                              scale;
    ox::com::optional<std::vector<std::uint32_t>>         duration;
    ox::com::optional<std::vector<std::uint32_t>>         startPower1;
    ox::com::optional<std::vector<std::uint32_t>>         cost1;
    ox::com::optional<std::vector<std::uint32_t>>         startPower2;
    ox::com::optional<std::vector<std::uint32_t>>         cost2;
    ox::com::optional<std::vector<std::uint32_t>>         startPower3;
    ox::com::optional<std::vector<std::uint32_t>>         cost3;
    ox::com::optional<std::vector<std::uint32_t>>         powerLimit;
    // This is the one array with signed elements. Its tag is length32 like that of the unsigned
    // arrays, so the sign is known only from the C++ element type.
    ox::com::optional<std::vector<std::int32_t>>          costMultiplier;
    ox::com::optional<std::string>                        text15;
    ox::com::optional<std::string>                        text16;

    static rk::com::someip::serialization::Tag_range get_tlv_tags() {
        using W = rk::com::someip::serialization::Structure_tag::Wire_type;
        // The wire type states size, not meaning: scale is a float yet shares bits32 with the
        // integers, and length32 covers arrays and strings alike. The bool isActive takes bits8.
        static const rk::com::someip::serialization::Structure_tag tags[] = {
            {W::bits32, 0},     // elementId
            {W::bits8, 1},      // isActive
            {W::bits32, 2},     // startTariffRelative
            {W::bits32, 3},     // currency
            {W::bits16, 4},     // slot
            {W::bits32, 5},     // scale
            {W::length32, 6},   // duration
            {W::length32, 7},   // startPower1
            {W::length32, 8},   // cost1
            {W::length32, 9},   // startPower2
            {W::length32, 10},  // cost2
            {W::length32, 11},  // startPower3
            {W::length32, 12},  // cost3
            {W::length32, 13},  // powerLimit
            {W::length32, 14},  // costMultiplier
            {W::length32, 15},  // text15
            {W::length32, 16},  // text16
        };
        return {std::begin(tags), std::end(tags)};
    }

    template <typename Visitor>
    void visit(Visitor& visitor) const {
        // The calls run in ascending id order, from tag[0] to tag[16], matching the table entry by
        // entry.
        const auto* tag = get_tlv_tags().first;
        visitor(elementId, tag[0]);
        visitor(isActive, tag[1]);
        visitor(startTariffRelative, tag[2]);
        visitor(currency, tag[3]);
        visitor(slot, tag[4]);
        visitor(scale, tag[5]);
        visitor(duration, tag[6]);
        visitor(startPower1, tag[7]);
        visitor(cost1, tag[8]);
        visitor(startPower2, tag[9]);
        visitor(cost2, tag[10]);
        visitor(startPower3, tag[11]);
        visitor(cost3, tag[12]);
        visitor(powerLimit, tag[13]);
        visitor(costMultiplier, tag[14]);
        visitor(text15, tag[15]);
        visitor(text16, tag[16]);
    }
};

}  // namespace datatypes

// Holds only constants and nested types, no data. It describes the service at compile time, and
// the proxy below takes it as a template argument.
struct ConsumedSample {
    static constexpr const char* service_id = "tsro::test::consumedsample::ConsumedSample";
    static constexpr const char* instance_id = "ConsumedSample_Instance";
    static constexpr rk::com::connector::Service_interface_description interface_description = 0x00030001;

    // With Set as its only nested operation, this field offers no Get and no Notify type to code
    // that works from the description.
    struct guards {
        using FieldType = std::vector<datatypes::DT_guards_struct>;
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 0;
        };
    };
    struct tariffs {
        using FieldType = std::vector<datatypes::DT_tariffs_struct>;
        // Method ids run on across the fields of the service: guards::Set has 0, so this field
        // continues with 1 and 2.
        struct Get : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 1;
        };
        struct Set : rk::com::cpp_binding::generated::No_application_errors {
            static constexpr std::uint16_t method_id = 2;
        };
        // FieldType is repeated here so that code given only the Notify type can still name the
        // value type. Event id 0 stands beside method id 0 of guards::Set, so the two kinds of id
        // are numbered separately.
        struct Notify {
            using FieldType = tariffs::FieldType;
            static constexpr std::uint16_t event_id = 0;
        };
    };
};

namespace proxy {

class ConsumedSampleProxy : public ara::com::internal::proxy::Proxy<ConsumedSample> {
public:
    // The base class is constructed first, which is why get_port() can already be called for the
    // fields. The fields are then built in their declaration order, whatever order the list has,
    // so keep the two in step.
    explicit ConsumedSampleProxy(const HandleType& handle)
        : Proxy(handle)
        , guards(get_port())
        , tariffs(get_port()) {}
    ~ConsumedSampleProxy() override = default;

    ara::com::internal::proxy::Field<ConsumedSample::guards> guards;
    ara::com::internal::proxy::Field<ConsumedSample::tariffs> tariffs;
};

}  // namespace proxy
}  // namespace tsro::test::consumedsample

#endif  // TSRO_TESTS_BINDING_CONSUMED_SAMPLE_H
// clang-format on

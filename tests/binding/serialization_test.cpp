/*
 * Checks the serializer byte by byte: small builders fill records, Serialize turns a list of them
 * into bytes, and the result is compared with an expected sequence. Cases that need another byte
 * order or length width pass a changed copy of the default properties to the functions below the
 * default entry point. Failure cases run through MessageOf, which turns the outcome into text, so
 * one comparison covers exception type and message. The last tests look at the generated records
 * themselves: their tag lists and what copying does to absent members.
 */
#include "binding/serialization.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "interfaces/allwheeldrive/allwheeldrive.h"
#include "interfaces/antitheftsystem/antitheftsystem.h"
#include "interfaces/authentictime/authentictime.h"
#include "interfaces/basicnotification/basicnotification.h"
#include "interfaces/blinkinglight/blinkinglight.h"
#include "interfaces/electricdrive/electricdrive.h"
#include "interfaces/environmentalsensordata/environmentalsensordata.h"
#include "interfaces/lanemarkings/lanemarkings.h"

namespace {

using rk::com::someip::serialization::kSerialization_properties;
using rk::com::someip::serialization::Serialization_properties;
using rk::com::someip::serialization::serialize_field_value;
using rk::com::someip::serialization::Structure_tag;
using Bytes = std::vector<std::uint8_t>;
using W = Structure_tag::Wire_type;

namespace awd = nkt::services::allwheeldrive::datatypes;
namespace bn = nkt::services::basicnotification::datatypes;
namespace ats = nkt::services::antitheftsystem::datatypes;
namespace ed = nkt::services::electricdrive::datatypes;
namespace esd = nkt::services::environmentalsensordata::datatypes;
namespace lm = nkt::services::lanemarkings::datatypes;

template <typename Record>
Bytes Serialize(const std::vector<Record>& value) {
    Bytes out;
    serialize_field_value(out, value);
    return out;
}

// An argument of nullopt leaves the member unset, and an unset member adds neither tag nor bytes
// to the record.
awd::DT_notifications_struct Awd(std::optional<std::uint32_t> type, std::optional<std::uint32_t> value) {
    awd::DT_notifications_struct r;
    if (type) {
        r.type = awd::DT_AllWheelDrive_notifications_type{*type};
    }
    if (value) {
        r.value = *value;
    }
    return r;
}

// A line record with lineNo and, when given, startX and horizontalCurvature (a double).
lm::DT_lines_struct Line(std::uint32_t lineNo, std::optional<float> startX, std::optional<double> curvature) {
    lm::DT_lines_struct r;
    r.lineNo = lm::DT_LaneMarkings_lines_lineNo{lineNo};
    if (startX) {
        r.startX = *startX;
    }
    if (curvature) {
        r.horizontalCurvature = *curvature;
    }
    return r;
}

struct ByteCase {
    const char* name;
    Bytes actual;
    Bytes expected;
};

// Leaves the enum member with data id 2 unset, so the expected tags go from 1 to 3.
ats::DT_systemStatus_struct AntiTheftExample() {
    ats::DT_systemStatus_struct r;
    r.elementId = 1U;
    r.isAntiTheftSystemArmed = true;
    r.isAntiTheftSystemAlarming = false;
    return r;
}

esd::DT_sensorData_struct Precipitation() {
    esd::DT_sensorData_struct r;
    r.preciptationLogicalValue = std::uint8_t{0xAB};
    return r;
}

bn::DT_notificationParameters_struct Parameters(std::optional<std::uint8_t> elementId, std::uint16_t drivingTime) {
    bn::DT_notificationParameters_struct r;
    if (elementId) {
        r.elementId = *elementId;
    }
    r.drivingTimeValue = drivingTime;
    return r;
}

// Used with values whose sign is easy to lose: -0.0F is 0x80000000 although it compares equal to
// 0, and -2 is 0xFFFFFFFE in two's complement.
ed::DT_electricDrives_struct Drive(float voltage, std::int32_t temperature) {
    ed::DT_electricDrives_struct r;
    r.currentVoltage = voltage;
    r.currentTemperatureInv = temperature;
    return r;
}

TEST(SerializeFieldValue, ProducesTheDocumentedBytes) {
    // A value begins with a 4-byte count of the bytes after it, and so does each record in it. A
    // member is a 2-byte tag, then its content. The tag's top hex digit is the wire type, with the
    // data id below: type 0 has one byte, 1 two, 2 four and 3 eight, so 0x300E is a double with id
    // 14. In the two-record case a record takes 4 + 6 bytes, which makes the outer count 20, or
    // 0x14.
    const ByteCase cases[] = {
        {"type 1 value 3", Serialize(std::vector{Awd(1, 3)}), {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
                                                               0x0C, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01,
                                                               0x20, 0x01, 0x00, 0x00, 0x00, 0x03}},
        {"value absent",
         Serialize(std::vector{Awd(1, std::nullopt)}),
         {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x06, 0x20, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"empty value", Serialize(std::vector<awd::DT_notifications_struct>{}), {0x00, 0x00, 0x00, 0x00}},
        {"record without members",
         Serialize(std::vector{Awd(std::nullopt, std::nullopt)}),
         {0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}},
        {"anti-theft: bools and an absent enum",
         Serialize(std::vector{AntiTheftExample()}),
         {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x03, 0x00}},
        {"unsigned 8-bit member",
         Serialize(std::vector{Precipitation()}),
         {0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x00, 0x05, 0xAB}},
        {"negative int and negative zero float",
         Serialize(std::vector{Drive(-0.0F, -2)}),
         {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x02,
          0x80, 0x00, 0x00, 0x00, 0x20, 0x05, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"two records in order",
         Serialize(std::vector{Awd(1, std::nullopt), Awd(std::nullopt, 2)}),
         {0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x06, 0x20, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x20, 0x01, 0x00, 0x00, 0x00, 0x02}},
        {"16-bit member",
         Serialize(std::vector{Parameters(3, 4660)}),
         {0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x03, 0x10, 0x01, 0x12, 0x34}},
        {"16-bit member after an absent one",
         Serialize(std::vector{Parameters(std::nullopt, 0xFFFF)}),
         {0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x10, 0x01, 0xFF, 0xFF}},
        {"float member of a line",
         Serialize(std::vector{Line(7, 0.25F, std::nullopt)}),
         {0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x0C, 0x20, 0x00,
          0x00, 0x00, 0x00, 0x07, 0x20, 0x03, 0x3E, 0x80, 0x00, 0x00}},
        {"double member: wire type 3, eight bytes",
         Serialize(std::vector{Line(1, std::nullopt, -0.03125)}),
         {0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x10, 0x20, 0x00, 0x00, 0x00,
          0x00, 0x01, 0x30, 0x0E, 0xBF, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"enum value no enumerator names",
         Serialize(std::vector{Awd(0xFFFFFFFFU, std::nullopt)}),
         {0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x06, 0x20, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}

TEST(SerializeFieldValue, KeepsFloatBitsAndAppendsToExistingContent) {
    ed::DT_electricDrives_struct r;
    // A quiet NaN with payload 0x123. NaN compares unequal even to itself, so the bytes are
    // compared; losing the payload would give 7F C0 00 00.
    const std::uint32_t nanBits = 0x7FC00123U;
    r.currentTorque = std::bit_cast<float>(nanBits);
    // The byte already there must stay in front and not be counted: the outer length is 0x0A, for
    // the 4-byte record length and 6 bytes of member.
    Bytes out{0xEE};
    serialize_field_value(out, std::vector{r});
    EXPECT_EQ(out, (Bytes{0xEE, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x06, 0x20, 0x03, 0x7F, 0xC0, 0x01, 0x23}));
}

TEST(SerializeFieldValue, LittleEndianSwapsLengthsAndValuesButNotTags) {
    Serialization_properties little = kSerialization_properties;
    little.byte_order = rk::com::byte_order::Byte_order::little_endian;
    Bytes out;
    rk::com::someip::serialization::detail::serialize_array(out, std::vector{Awd(1, std::nullopt)}, little);
    // Lengths 10 and 6 and the value 1 come out lowest byte first, while tag 0x2000 is still 20
    // 00.
    EXPECT_EQ(out, (Bytes{0x0A, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00}));
    out.clear();
    rk::com::someip::serialization::detail::serialize_array(out, std::vector{Parameters(std::nullopt, 0x1234)}, little);
    EXPECT_EQ(out, (Bytes{0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x10, 0x01, 0x34, 0x12}));
}

// A record with the length-delimited member kinds that other services use.
struct Delimited_record {
    ox::com::optional<std::string> text;
    ox::com::optional<std::vector<std::uint32_t>> numbers;
    // The tags are plain members, not constants, so a test can give one record another length
    // width. length32 shows as 0x70 in the first tag byte and puts a 4-byte count before the
    // content.
    Structure_tag textTag{W::length32, 0};
    Structure_tag numbersTag{W::length32, 1};

    template <typename V>
    void visit(V& v) const {
        v(text, textTag);
        v(numbers, numbersTag);
    }
};

TEST(SerializeFieldValue, StringsAndArraysCarryTheirByteCount) {
    // Counts are in bytes, not elements: one 32-bit number gives 4. The text takes 2 + 4 + 2 bytes
    // and the numbers 2 + 4 + 4, so the record has 18, or 0x12, and the value 22, or 0x16.
    Delimited_record r;
    r.text = std::string("ab");
    r.numbers = std::vector<std::uint32_t>{7};
    EXPECT_EQ(Serialize(std::vector{r}),
              (Bytes{0x00, 0x00, 0x00, 0x16, 0x00, 0x00, 0x00, 0x12, 0x70, 0x00, 0x00, 0x00, 0x00,
                     0x02, 'a',  'b',  0x70, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x07}));
}

// Classes derived from Exception match too, so asking for std::runtime_error would accept a
// std::overflow_error; the text then tells them apart. The two fixed texts make a wrong type or a
// missing throw fail the comparison legibly.
template <typename Exception, typename Fn>
std::string MessageOf(Fn&& fn) {
    try {
        fn();
    } catch (const Exception& e) {
        return e.what();
    } catch (...) {
        return "other exception";
    }
    return "no exception";
}

TEST(SerializeFieldValue, ReportsEachFailureWithItsText) {
    using namespace rk::com::someip::serialization;
    // Shared by the cases below, and its content is never compared, so bytes left by an earlier
    // case do no harm.
    Bytes out;
    const std::string overflow = "Calculated record length does not fit into configured length field";

    // The first numbers that no longer fit: 2^32 for four bytes, then 256 for one byte and 65536
    // for two.
    EXPECT_EQ(MessageOf<std::overflow_error>(
                  [&] { serialize_length_field<unsigned int>(out, 0x100000000ULL, kSerialization_properties); }),
              overflow);
    EXPECT_EQ(MessageOf<std::overflow_error>(
                  [&] { serialize_length_field_dispatch(1, 256, out, kSerialization_properties); }),
              overflow);
    EXPECT_EQ(MessageOf<std::overflow_error>(
                  [&] { serialize_length_field_dispatch(2, 65536, out, kSerialization_properties); }),
              overflow);
    // The value 1 would fit; it is the width of 3 bytes that is refused.
    EXPECT_EQ(MessageOf<std::invalid_argument>(
                  [&] { serialize_length_field_dispatch(3, 1, out, kSerialization_properties); }),
              "Invalid value for length field size.");

    Delimited_record longText;
    // The tag's length8 decides here, not the default width: one byte holds at most 255, and the
    // text has 300.
    longText.text = std::string(300, 'x');
    longText.textTag = Structure_tag(W::length8, 0);
    EXPECT_EQ(MessageOf<std::overflow_error>([&] { Serialize(std::vector{longText}); }), overflow);

    Serialization_properties noArrayLength = kSerialization_properties;
    noArrayLength.array_length_field_size = 0;
    EXPECT_EQ(
        MessageOf<std::invalid_argument>([&] { detail::serialize_array(out, std::vector{Awd(1, 2)}, noArrayLength); }),
        "Vectors must have a length field that deserializer can also deserialize it. Violation of PRS_SOMEIP_00376 & "
        "PRS_SOMEIP_00107!");

    Serialization_properties noStringLength = kSerialization_properties;
    noStringLength.string_length_field_size = 0;
    Delimited_record shortText;
    shortText.text = std::string("a");
    EXPECT_EQ(
        MessageOf<std::invalid_argument>([&] { detail::serialize_array(out, std::vector{shortText}, noStringLength); }),
        "Dynamic strings must have a length field. Violation of PRS_SOMEIP_00089!");

    Delimited_record configured;
    configured.text = std::string("a");
    // length_configured takes the width from the properties instead of the tag, so the three sizes
    // have to agree. The struct size of 2 breaks that rule and shows as the last number in the
    // text.
    configured.textTag = Structure_tag(W::length_configured, 0);
    Serialization_properties unequal = kSerialization_properties;
    unequal.struct_length_field_size = 2;
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { detail::serialize_array(out, std::vector{configured}, unequal); }),
              "Violation of COM.PRS_SOMEIP_00215: All length fields must have same size and not be 0 when wire type 4 "
              "is used (4,4,2)");
    // Three equal sizes pass that rule, so this case gets as far as the width check, which refuses
    // 8.
    Serialization_properties eight = kSerialization_properties;
    eight.array_length_field_size = eight.string_length_field_size = eight.struct_length_field_size = 8;
    EXPECT_EQ(MessageOf<std::invalid_argument>([&] { detail::serialize_array(out, std::vector{configured}, eight); }),
              "Invalid value for length field size.");
}

TEST(GeneratedRecords, TagListsFollowDeclarationOrder) {
    using nkt::services::authentictime::datatypes::DT_times_struct;
    const auto times = DT_times_struct::get_tlv_tags();
    // The pair is a pointer range whose end lies past the last tag. The count is asserted first,
    // as the loop reads ten entries without looking at that end.
    ASSERT_EQ(times.second - times.first, 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(times.first[i].value(), 0x2000 + i);
    }
    const auto sensor = esd::DT_sensorData_struct::get_tlv_tags();
    std::vector<std::uint16_t> values;
    for (auto* t = sensor.first; t != sensor.second; ++t) {
        values.push_back(t->value());
    }
    // 0x0004 and 0x0005 are wire type 0, a single byte, as in the 00 05 of the unsigned 8-bit
    // case; the other members take four.
    EXPECT_EQ(values, (std::vector<std::uint16_t>{0x2000, 0x2001, 0x2002, 0x2003, 0x0004, 0x0005, 0x2006}));
}

TEST(GeneratedRecords, CopyAndAssignCarryPresence) {
    nkt::services::blinkinglight::datatypes::DT_blinkingModes_struct present;
    present.isActive = true;
    nkt::services::blinkinglight::datatypes::DT_blinkingModes_struct absent;
    auto copy = absent;
    EXPECT_FALSE(copy.isActive.has_value());
    copy = present;
    EXPECT_TRUE(copy.isActive.has_value() && copy.isActive.value());
    // Assigning an absent member over a present one has to clear it; copying just the values that
    // exist would leave the old true.
    copy = absent;
    EXPECT_FALSE(copy.isActive.has_value());
}

}  // namespace

/*
 * Checks deserialize_field_value from two sides. Round trips send records through the array
 * serialiser and compare what the reader returns, which shows that both agree but would miss a
 * mistake they share. Hand-written payloads therefore pin the layout itself: a four-byte
 * big-endian array length, then for each record a four-byte length and members led by a two-byte
 * tag. Well-formed deviations must still be read, while broken lengths, tags and values must throw
 * with an exact message.
 */
#include "binding/deserialization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/serialization.h"
#include "interfaces/basicnotification/basicnotification.h"
#include "interfaces/drivingprofileselection/drivingprofileselection.h"
#include "interfaces/environmentalsensordata/environmentalsensordata.h"
#include "interfaces/lanemarkings/lanemarkings.h"

namespace {

using rk::com::someip::serialization::deserialize_field_value;
using rk::com::someip::serialization::kSerialization_properties;
using rk::com::someip::serialization::Serialization_properties;
using rk::com::someip::serialization::serialize_field_value;
using rk::com::someip::serialization::Structure_tag;
using rk::com::someip::serialization::Tag_range;
using Bytes = std::vector<std::uint8_t>;
using W = Structure_tag::Wire_type;

namespace dps = nkt::services::drivingprofileselection::datatypes;
namespace esd = nkt::services::environmentalsensordata::datatypes;

// Every member kind the serialiser writes, with a length-configured and a length8 member.
struct Mixed_record {
    ox::com::optional<std::uint32_t> id;
    ox::com::optional<std::string> text;
    ox::com::optional<std::vector<std::uint32_t>> numbers;
    ox::com::optional<std::int32_t> offset;
    ox::com::optional<double> scale;
    ox::com::optional<std::uint16_t> code;
    ox::com::optional<bool> flag;

    // The entries are listed in data id order, 0 to 6, so that visit can use the id as an index.
    // In a payload the wire type fills the upper half of the first tag byte: {W::length32, 1}
    // appears as 0x70 0x01.
    static Tag_range get_tlv_tags() {
        static const Structure_tag tags[] = {{W::bits32, 0}, {W::length32, 1}, {W::length_configured, 2},
                                             {W::bits32, 3}, {W::bits64, 4},   {W::bits16, 5},
                                             {W::bits8, 6}};
        return {std::begin(tags), std::end(tags)};
    }
    template <typename V>
    void visit(V& v) const {
        const auto* tag = get_tlv_tags().first;
        v(id, tag[0]);
        v(text, tag[1]);
        v(numbers, tag[2]);
        v(offset, tag[3]);
        v(scale, tag[4]);
        v(code, tag[5]);
        v(flag, tag[6]);
    }
    // The defaulted comparison covers all seven optionals, both presence and value, so an absent
    // text differs from an empty one. The round-trip helper relies on this.
    friend bool operator==(const Mixed_record&, const Mixed_record&) = default;
};

// The output includes the leading array length, so it is a complete payload for the reader. An
// empty vector still yields that length field.
template <typename Record>
Bytes SerializeArray(const std::vector<Record>& value,
                     const Serialization_properties& properties = kSerialization_properties) {
    Bytes out;
    rk::com::someip::serialization::detail::serialize_array(out, value, properties);
    return out;
}

// Writer and reader must get the same properties, since the payload does not say which byte order
// it was written in. Record needs an operator==, so records without one are compared by hand in
// the tests.
template <typename Record>
void ExpectRoundTrip(const std::vector<Record>& value,
                     const Serialization_properties& properties = kSerialization_properties) {
    const Bytes bytes = SerializeArray(value, properties);
    EXPECT_EQ(deserialize_field_value<Record>(bytes, properties), value);
}

// Compares optionals, so a member absent on both sides counts as equal and one absent on a single
// side does not. A member missing from this list would go unchecked.
bool SameSensorData(const esd::DT_sensorData_struct& a, const esd::DT_sensorData_struct& b) {
    return a.elementId == b.elementId && a.outdoorRawTemperature == b.outdoorRawTemperature &&
           a.outdoorRawTemperatureLogicalValue == b.outdoorRawTemperatureLogicalValue &&
           a.outdoorRawTemperatureValueType == b.outdoorRawTemperatureValueType &&
           a.isOutdoorRawTemperatureFailure == b.isOutdoorRawTemperatureFailure &&
           a.preciptationLogicalValue == b.preciptationLogicalValue &&
           a.preciptationValueType == b.preciptationValueType;
}

TEST(DeserializeFieldValue, RoundTripsWhatTheSerializerWrites) {
    Mixed_record full;
    full.id = 0xDEADBEEFU;
    // The explicit length 5 keeps the characters after the embedded zero. Built from the literal
    // alone, the string would end after "h" and the case would prove nothing.
    full.text = std::string("h\0llo", 5);
    full.numbers = std::vector<std::uint32_t>{1, 0xFFFFFFFFU, 3};
    full.offset = -42;
    full.scale = -0.125;
    full.code = 0xBEEF;
    full.flag = true;
    // Text, numbers and flag are present but empty or false. They must come back as present, not
    // as absent, which a reader or writer that skips empty values would get wrong.
    Mixed_record sparse;
    sparse.text = std::string();
    sparse.numbers = std::vector<std::uint32_t>{};
    sparse.flag = false;
    ExpectRoundTrip(std::vector<Mixed_record>{});
    // The record without members comes first and the full one stands between two others, so a
    // wrong record length would shift the start of the next record and show up in the comparison.
    ExpectRoundTrip(std::vector<Mixed_record>{Mixed_record{}, full, sparse});

    // A modified copy of the defaults, used in both directions. It shows that the reader takes the
    // byte order from its argument and has not fixed it to big-endian.
    Serialization_properties little = kSerialization_properties;
    little.byte_order = rk::com::byte_order::Byte_order::little_endian;
    ExpectRoundTrip(std::vector<Mixed_record>{full, sparse}, little);

    dps::DT_drivingModes_struct mode;
    mode.type = static_cast<dps::DT_DrivingProfileSelection_drivingModes_type>(7);
    // The top bit is set, so a detour through a signed or narrower type would be noticed.
    mode.value = static_cast<dps::DT_DrivingProfileSelection_drivingModes_value>(0x80000001U);
    dps::DT_drivingModes_struct typeOnly;
    typeOnly.type = static_cast<dps::DT_DrivingProfileSelection_drivingModes_type>(2);
    const std::vector<dps::DT_drivingModes_struct> modes{mode, typeOnly};
    const auto read = deserialize_field_value<dps::DT_drivingModes_struct>(SerializeArray(modes));
    // ASSERT rather than EXPECT: a wrong size must end the test here, before the elements are
    // indexed.
    ASSERT_EQ(read.size(), 2U);
    EXPECT_TRUE(read[0].type == mode.type && read[0].value == mode.value);
    EXPECT_TRUE(read[1].type == typeOnly.type && !read[1].value.has_value());

    esd::DT_sensorData_struct sensor;
    sensor.elementId = 3;
    // -17.5 has an exact binary form, so comparing with == is sound. The two outdoor temperature
    // members left unset must come back absent, which the helper also compares.
    sensor.outdoorRawTemperature = -17.5F;
    sensor.isOutdoorRawTemperatureFailure = true;
    sensor.preciptationLogicalValue = 0xFE;
    sensor.preciptationValueType = static_cast<esd::DT_EnvironmentalSensorData_sensorData_preciptationValueType>(1);
    const auto sensors = deserialize_field_value<esd::DT_sensorData_struct>(SerializeArray(std::vector{sensor}));
    ASSERT_EQ(sensors.size(), 1U);
    EXPECT_TRUE(SameSensorData(sensors[0], sensor));

    nkt::services::basicnotification::datatypes::DT_notificationParameters_struct parameters;
    parameters.elementId = 3;
    parameters.drivingTimeValue = 0xFFFF;
    const auto params = deserialize_field_value<decltype(parameters)>(SerializeArray(std::vector{parameters}));
    ASSERT_EQ(params.size(), 1U);
    EXPECT_TRUE(params[0].elementId == parameters.elementId &&
                params[0].drivingTimeValue == parameters.drivingTimeValue);

    // A generated record with doubles: the curvature bits come back exactly.
    namespace lm = nkt::services::lanemarkings::datatypes;
    lm::DT_lines_struct line;
    line.lineNo = static_cast<lm::DT_LaneMarkings_lines_lineNo>(7);
    // This is -2047/65536, and yawAngle below is 1023/1024. Both are exact in binary, so any
    // difference after the round trip comes from the conversion and not from rounding of the
    // literal.
    line.horizontalCurvature = -0.0312347412109375;
    line.horizontalCurvatureDelta = 4095.0;
    line.yawAngle = 0.9990234375F;
    const auto lines = deserialize_field_value<lm::DT_lines_struct>(SerializeArray(std::vector{line}));
    ASSERT_EQ(lines.size(), 1U);
    // startX was never set, so the reader must leave it absent and not fill in a zero.
    EXPECT_TRUE(lines[0].lineNo == line.lineNo && lines[0].horizontalCurvature == line.horizontalCurvature &&
                lines[0].horizontalCurvatureDelta == line.horizontalCurvatureDelta &&
                lines[0].yawAngle == line.yawAngle && !lines[0].startX.has_value());
}

TEST(DeserializeFieldValue, TolerantReadingOfWellFormedVariants) {
    const auto modes = [](const Bytes& bytes) { return deserialize_field_value<dps::DT_drivingModes_struct>(bytes); };
    // Trailing bytes after the array are not looked at.
    auto read = modes({0, 0, 0, 0x0A, 0, 0, 0, 6, 0x20, 0x01, 0, 0, 0, 9, 0xFF, 0xFF});
    ASSERT_EQ(read.size(), 1U);
    EXPECT_FALSE(read[0].type.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(*read[0].value), 9U);
    // A record length beyond its members: the surplus is skipped, the next record follows it.
    read = modes({0, 0, 0, 0x1C, 0,    0,    0, 14, 0x20, 0x00, 0,    0,    0, 1, 0x20, 0x01,
                  0, 0, 0, 2,    0xAA, 0xBB, 0, 0,  0,    6,    0x20, 0x01, 0, 0, 0,    3});
    ASSERT_EQ(read.size(), 2U);
    EXPECT_EQ(static_cast<std::uint32_t>(*read[0].type), 1U);
    EXPECT_EQ(static_cast<std::uint32_t>(*read[0].value), 2U);
    EXPECT_EQ(static_cast<std::uint32_t>(*read[1].value), 3U);
    // A foreign member (data id 9, length16) is skipped; an out-of-order member stays absent.
    read =
        modes({0, 0, 0, 0x15, 0, 0, 0, 0x11, 0x60, 0x09, 0, 1, 0x55, 0x20, 0x01, 0, 0, 0, 5, 0x20, 0x00, 0, 0, 0, 6});
    ASSERT_EQ(read.size(), 1U);
    EXPECT_FALSE(read[0].type.has_value());
    EXPECT_EQ(static_cast<std::uint32_t>(*read[0].value), 5U);
    // Wire types 4 to 7 stand in for each other: a length8 string for a length32 member.
    const auto mixed = deserialize_field_value<Mixed_record>(Bytes{0, 0, 0, 9, 0, 0, 0, 5, 0x50, 0x01, 2, 'o', 'k'});
    ASSERT_EQ(mixed.size(), 1U);
    EXPECT_EQ(*mixed[0].text, "ok");
}

// One row of a table-driven test: the label shown on failure, the payload and the expected
// exception text. Rows are filled by position, so the order of the members matters.
struct Malformed {
    const char* name;
    Bytes bytes;
    const char* message;
};

TEST(DeserializeFieldValue, MalformedInputFailsWithTheReadersMessage) {
    using namespace rk::com::someip::serialization;
    // Lengths are checked against two limits, with different messages. In "record past the
    // payload" the record claims 6 bytes and none are left. In "record past its array" those 6
    // bytes exist, but the record ends at offset 14 while the array ends at 8. "member past its
    // record" likewise has its bytes in the payload, but needs 6 where the record allows 3.
    const std::vector<Malformed> cases = {
        {"empty payload", {}, kReadBeyondEndText},
        {"short array length", {0, 0, 1}, kReadBeyondEndText},
        {"array past the payload", {0, 0, 0, 5, 0, 0, 0, 0}, kInvalidEndPositionText},
        {"huge array length", {0xFF, 0xFF, 0xFF, 0xFF}, kInvalidEndPositionText},
        {"record past the payload", {0, 0, 0, 4, 0, 0, 0, 6}, kInvalidEndPositionText},
        {"member past its record", {0, 0, 0, 10, 0, 0, 0, 3, 0x20, 0x00, 0, 0, 0, 1}, kRecordTooSmallText},
        {"record past its array", {0, 0, 0, 4, 0, 0, 0, 6, 0x20, 0x00, 0, 0, 0, 1}, kRecordTooSmallText},
        {"wrong wire type", {0, 0, 0, 8, 0, 0, 0, 4, 0x10, 0x00, 0, 1}, kInvalidWireTypeText},
        {"foreign member past the payload", {0, 0, 0, 8, 0, 0, 0, 4, 0x70, 0x09, 0, 0}, kReadBeyondEndText},
        {"truncated value", {0, 0, 0, 6, 0, 0, 0, 2, 0x20, 0x00}, kReadBeyondEndText},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since all rows fail at the same source lines.
        SCOPED_TRACE(c.name);
        try {
            (void)deserialize_field_value<dps::DT_drivingModes_struct>(c.bytes);
            // Without this, a payload that is wrongly accepted would pass unnoticed. The failure
            // is not fatal, so the remaining rows still run.
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(DeserializeFieldValue, LengthCountedMembersAreCheckedBeforeAllocation) {
    using namespace rk::com::someip::serialization;
    // In the first two rows the record length 6 is just the tag and the four-byte length, so only
    // the claimed size is wrong. The last payload runs three bytes past its array, which lets the
    // second element be read in full, so the member's own limit has to catch it.
    const std::vector<Malformed> cases = {
        // A string claiming 4 GiB inside a record that fits the payload.
        {"huge string", {0, 0, 0, 10, 0, 0, 0, 6, 0x70, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, kReadBeyondEndText},
        {"huge array", {0, 0, 0, 10, 0, 0, 0, 6, 0x40, 0x02, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0}, kInvalidEndPositionText},
        // 5 bytes of array: the second element runs past the member's length.
        {"ragged array",
         {0, 0, 0, 0x0F, 0, 0, 0, 0x0B, 0x40, 0x02, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 2},
         kRecordTooSmallText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)deserialize_field_value<Mixed_record>(c.bytes);
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// A record whose generator gave it no tag list, which no generated record is.
struct Untagged_record {
    ox::com::optional<std::uint32_t> id;

    // An empty range made of two null pointers. visit therefore cannot index into it as the other
    // records do and brings its own tag for id 0.
    static Tag_range get_tlv_tags() { return {nullptr, nullptr}; }
    template <typename V>
    void visit(V& v) const {
        static const Structure_tag tag{W::bits32, 0};
        v(id, tag);
    }
};

// The reader's answers where no generated record and no payload lead: a seek past the data, and
// an unknown tag in a record without tag list.
TEST(DeserializeFieldValue, UnreachableBranchesFailWithTheirMessages) {
    using namespace rk::com::someip::serialization;
    const Bytes three = {1, 2, 3};
    rk::com::Read_buffer buffer(three);
    (void)buffer.take(2);
    // Position 1 is inside the three bytes and is accepted. The next call asks for 4, which is
    // past the end and must throw.
    buffer.rewind(1);
    EXPECT_EQ(buffer.position(), 1U);
    try {
        buffer.rewind(4);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), kSeekBeyondEndText);
    }
    // The failed call must leave the position as it was, at 1.
    EXPECT_EQ(buffer.position(), 1U);
    // The member's tag 0x20 0x09 is bits32 with id 9, while the record knows only id 0. The
    // lengths are all consistent (6 for the member, 10 with the record's length field), so the
    // missing tag list is what makes reading fail.
    const Bytes unknownTag = {0, 0, 0, 10, 0, 0, 0, 6, 0x20, 0x09, 0, 0, 0, 1};
    try {
        (void)deserialize_field_value<Untagged_record>(unknownTag);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kNoTagListText);
    }
}

}  // namespace

// The SOME/IP tools' field codec: JSON keyed by data id to the field's bytes and back.
#include "tools/known_fields.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr const char* kElectricDrive = "nkt::services::electricdrive::ElectricDrive";

const tsro::tools::Known_field& drives() {
    const auto* f = tsro::tools::known_field(kElectricDrive, "electricDrives");
    if (f == nullptr) throw std::logic_error("electricDrives not in the catalogue");
    return *f;
}

TEST(KnownFields, JsonIsWrittenInDeclarationOrderWithItsTags) {
    // Keys out of order and a null member: the record is written as declared, null left out.
    const Bytes bytes = drives().encode(R"([{"1":2,"0":1,"5":null},{}])");
    const Bytes expected = {0x00, 0x00, 0x00, 0x14,              // array: 20 bytes
                            0x00, 0x00, 0x00, 0x0C,              // record: 12 bytes
                            0x20, 0x00, 0x00, 0x00, 0x00, 0x01,  // driveID 1 (wire type 2, id 0)
                            0x20, 0x01, 0x00, 0x00, 0x00, 0x02,  // currentMode 2
                            0x00, 0x00, 0x00, 0x00};             // an empty record
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(drives().decode(bytes), std::string(R"([{"0":1,"1":2},{}])"));
}

TEST(KnownFields, WhatTheDecoderPrintsTheEncoderTakes) {
    const std::string text = R"([{"0":4294967295,"1":7,"2":1.5,"5":-40,"7":2147483647}])";
    const auto bytes = drives().encode(text);
    EXPECT_EQ(drives().decode(bytes), text);
    EXPECT_EQ(drives().encode(*drives().decode(bytes)), bytes);
}

TEST(KnownFields, ValuesThatDoNotFitTheRecordAreRefused) {
    const char* const refused[] = {
        "",                        // not JSON
        R"({"0":1})",              // not an array
        R"([1])",                  // a record that is not an object
        R"([{"9":1}])",            // no member with data id 9
        R"([{"x":1}])",            // not a data id
        R"([{"0":-1}])",           // uint32 below 0
        R"([{"0":4294967296}])",   // uint32 above its range
        R"([{"5":2147483648}])",   // int32 above its range
        R"([{"5":-2147483649}])",  // int32 below its range
        R"([{"0":1.5}])",          // a fraction for an integer
        R"([{"0":"1"}])",          // a string for a number
        R"([{"2":true}])",         // a bool for a float
        R"([{"2":1e39}])",         // beyond a float: it would be sent as infinity
        R"([{"2":-3.5e38}])",      // below the least float
        R"([{"2":NaN}])",          // JSON has no NaN, nor infinity: hex gives them
        R"([{"2":1e400}])",        // beyond what JSON's reader takes
    };
    for (const char* text : refused) {
        EXPECT_THROW(drives().encode(text), std::invalid_argument) << text;
    }
}

// The largest float is taken however it is written; a value that rounds past it is not.
TEST(KnownFields, AFloatMemberTakesWhatAFloatHolds) {
    const Bytes largest = drives().encode(R"([{"2":3.4028234663852886e38}])");
    EXPECT_EQ(drives().encode(R"([{"2":3.4028235e38}])"), largest);
    EXPECT_EQ(drives().decode(largest), std::string(R"([{"2":3.4028234663852886e+38}])"));
    EXPECT_THROW(drives().encode(R"([{"2":3.4028235677973366e38}])"), std::invalid_argument);
}

// NaN and the infinities are no JSON numbers: printed as JavaScript writes them, never as null,
// which is an absent member.
TEST(KnownFields, NanAndInfinityArePrintedApartFromAnAbsentMember) {
    const Bytes record = {0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x18,  // array, record
                          0x20, 0x02, 0x7F, 0xC0, 0x00, 0x00,              // currentVoltage NaN
                          0x20, 0x03, 0x7F, 0x80, 0x00, 0x00,              // currentTorque +inf
                          0x20, 0x04, 0xFF, 0x80, 0x00, 0x00,              // currentSpeedrpm -inf
                          0x20, 0x06, 0x3F, 0xC0, 0x00, 0x00};             // currentDCCurrent 1.5
    EXPECT_EQ(drives().decode(record), std::string(R"([{"2":NaN,"3":Infinity,"4":-Infinity,"6":1.5}])"));
}

TEST(KnownFields, BytesThatDoNotMatchTheRecordAreNotDecoded) {
    EXPECT_EQ(drives().decode(Bytes{0x00, 0x00, 0x00, 0x08, 0x00}), std::nullopt);  // array past the end
    EXPECT_EQ(drives().decode(Bytes{}), std::nullopt);
    EXPECT_EQ(tsro::tools::known_field(kElectricDrive, "noSuchField"), nullptr);
    EXPECT_EQ(tsro::tools::known_field("noSuchService", "electricDrives"), nullptr);
}

// A tool's value: JSON through the field's record, hex as given (malformed or not), '-' for none.
TEST(KnownFields, AValueIsJsonForAKnownFieldOrHex) {
    EXPECT_EQ(tsro::tools::value_bytes(&drives(), R"([{"0":1}])"), drives().encode(R"([{"0":1}])"));
    EXPECT_EQ(tsro::tools::value_bytes(&drives(), "00 00 00 08 ff"), (Bytes{0x00, 0x00, 0x00, 0x08, 0xFF}));
    EXPECT_EQ(tsro::tools::value_bytes(nullptr, "0a0B"), (Bytes{0x0A, 0x0B}));
    EXPECT_EQ(tsro::tools::value_bytes(nullptr, "-"), Bytes{});
    for (const auto& [known, text] : {std::pair{&drives(), ""}, std::pair{&drives(), "xyz"},
                                      std::pair{&drives(), "abc"}, std::pair{&drives(), R"([{"0":-1}])"},
                                      std::pair<const tsro::tools::Known_field*, const char*>{nullptr, "[{}]"}}) {
        EXPECT_THROW(tsro::tools::value_bytes(known, text), std::invalid_argument) << text;
    }
}

}  // namespace

// The transmit member writers against the real Com (through the scripted writer): what each
// writer puts into its signal for a table of member values, the initial values, the string
// writer's limits, its secret logging, and the Com result they report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "gateway/someip_client_member.h"
#include "tests/gateway/scripted_com.h"
#include "tests/gateway/settest_service.h"
#include "tests/interfaces/settest/settest.h"

namespace {

namespace dt = tsro_test::settest::datatypes;
using Bytes = std::vector<std::uint8_t>;

// Where the transmit signals of these tests lie (Com configuration): I-PDU, first byte, bytes.
struct TxPlace {
    // A size of 0 marks an unknown signal: RawOf then reads no byte and returns 0, after PlaceOf
    // has already failed the test.
    PduIdType pdu;
    std::size_t length;  // of the I-PDU
    std::size_t byte;
    std::size_t size;
};
TxPlace PlaceOf(Com_SignalIdType sig) {
    if (sig >= 23 && sig <= 31) {
        // Both tables are indexed by sig - 23. Signal 25 gives index 2, so it starts at byte 8 and
        // takes 2 bytes. A change to the layout of Tx I-PDU 4 has to be made in both.
        static const std::size_t bytes[] = {0, 4, 8, 10, 11, 12, 13, 14, 15};
        static const std::size_t sizes[] = {4, 4, 2, 1, 1, 1, 1, 1, 1};
        return {4, 16, bytes[sig - 23], sizes[sig - 23]};
    }
    switch (sig) {
        case 62:
            return {11, 64, 0, 44};
        case 63:
            // Signal 63 follows directly on the 44 bytes of signal 62, and the two fill the I-PDU:
            // 44 + 20 = 64.
            return {11, 64, 44, 20};
        case 12:
            return {2, 8, 0, 2};
        case 32:
            return {5, 1, 0, 1};
        default:
            ADD_FAILURE() << "no place for signal " << sig;
            return {0, 0, 0, 0};
    }
}

// The raw value that signal sig holds now (little endian, as Com packs these signals).
std::uint64_t RawOf(Com_SignalIdType sig) {
    const TxPlace p = PlaceOf(sig);
    const Bytes pdu = scripted_com::TxPdu(p.pdu, p.length);
    std::uint64_t value = 0;
    // Runs from the highest byte down, so FF 0F becomes 0x0F and then 0x0FFF = 4095. The decrement
    // inside the condition lets the unsigned index reach 0 without wrapping, and at() throws if
    // Com returned a shorter PDU.
    for (std::size_t i = p.size; i-- > 0;) value = (value << 8) | pdu.at(p.byte + i);
    return value;
}
// For array signals, which do not fit the 64-bit value that RawOf returns.
Bytes BytesOf(Com_SignalIdType sig) {
    const TxPlace p = PlaceOf(sig);
    const Bytes pdu = scripted_com::TxPdu(p.pdu, p.length);
    return Bytes(pdu.begin() + static_cast<long>(p.byte), pdu.begin() + static_cast<long>(p.byte + p.size));
}

// Records of the tests that have no interface of their own.
enum class Mode : std::uint32_t {};
// One optional member for each value type that the SetTest records do not supply for these tests.
// Each test fills a single member, so the rest stay absent.
struct Misc {
    ox::com::optional<float> consumption;
    ox::com::optional<std::uint32_t> duration;
    ox::com::optional<bool> flag;
    ox::com::optional<Mode> mode;
    ox::com::optional<std::string> note;
    ox::com::optional<std::vector<unsigned int>> powers;
    ox::com::optional<std::vector<int>> multipliers;
};

class Writers : public ::testing::Test {
protected:
    // Built anew for each test: the write script is emptied, Com is initialised again and the
    // writer hook is installed until the test ends.
    scripted_com::WriteGuard com;
};

// Writes a record in which only the given member is set, then reads the signal back out of Com's
// I-PDU rather than from the script. TValue is deduced from both the member and the value, so
// callers must pass an optional of exactly the member's type.
template <typename TWriter, typename TRecord, typename TValue>
std::uint64_t Written(TWriter& writer, ox::com::optional<TValue> TRecord::*member, ox::com::optional<TValue> value,
                      Com_SignalIdType sig) {
    TRecord record;
    record.*member = value;
    writer.WriteToSignal(record);
    EXPECT_EQ(writer.LastComResult(), 0U);
    return RawOf(sig);
}

TEST_F(Writers, ScaledAndPlainValuesTable) {
    using Dst = dt::DT_dst_struct;
    // The arguments are factor 1, offset -60, range -60 to 60 and initial value 127. A value in
    // range becomes (value + 60) / 1, so 0 is sent as 60.
    SomeIpClientMemberScaled<Dst, int, &Dst::byMinutes, unsigned char, 31, signed char> byMinutes(1, -60, -60, 60, 127);
    SomeIpClientMember<Dst, unsigned int, &Dst::year, unsigned short, 25, 4095, 1, false> year;
    SomeIpClientMember<Dst, unsigned int, &Dst::month, unsigned char, 26, 15, 1, false> month;
    using Offset = dt::DT_offset_struct;
    SomeIpClientMember<Offset, int, &Offset::bySeconds, unsigned int, 24, 0, 1, false> bySeconds;
    struct Row {
        ox::com::optional<int> value;
        std::uint64_t raw;
    };
    // clang-format off
    const Row minutes[] = {{-60, 0}, {0, 60}, {60, 120}, {61, 61}, {-61, 195}, {{}, 127}};
    // A value too large for the signal's type keeps its low 16 bits: 70000 - 65536 = 4464.
    const Row years[]   = {{2024, 2024}, {70000, 4464}, {{}, 4095}};
    // clang-format on
    for (const auto& r : minutes) {
        // 999 only labels the absent row in a failure message; it is never written.
        EXPECT_EQ(Written(byMinutes, &Dst::byMinutes, r.value, 31), r.raw) << (r.value ? *r.value : 999);
    }
    for (const auto& r : years) {
        // The rows hold int while year is unsigned, and Written accepts one value type only, so
        // the optional is rebuilt with its absent state kept.
        const ox::com::optional<std::uint32_t> v =
            r.value ? ox::com::optional<std::uint32_t>(static_cast<std::uint32_t>(*r.value))
                    : ox::com::optional<std::uint32_t>();
        EXPECT_EQ(Written(year, &Dst::year, v, 25), r.raw);
    }
    EXPECT_EQ(Written(month, &Dst::month, ox::com::optional<std::uint32_t>(300u), 26), 44u) << "low 8 bits";
    // A negative int keeps its bit pattern in the unsigned signal, so -1 arrives as 2^32 - 1.
    EXPECT_EQ(Written(bySeconds, &Offset::bySeconds, ox::com::optional<std::int32_t>(-1), 24), 4294967295u);
    EXPECT_EQ(year.GetTxPdu(), 4);
    EXPECT_EQ(byMinutes.GetTxPdu(), 4);
}

TEST_F(Writers, FloatAndUnsignedScalingBoundsAndSaturation) {
    // Factor 0.1 and range 0 to 51.1, so the upper bound gives raw 511. Both writers in this test
    // use signal 12, a uint16, one after the other.
    SomeIpClientMemberScaled<Misc, float, &Misc::consumption, unsigned short, 12, float> consumption(0.1f, 0.0f, 0.0f,
                                                                                                     51.1f, 0);
    SomeIpClientMemberScaled<Misc, unsigned int, &Misc::duration, unsigned short, 12, unsigned short> duration(
        10, 0, 0, 10230, 0);
    // In range the float is divided by the factor and rounded. Outside it no scaling takes place:
    // 60.0 is sent as 60 and 70000.0 as its low 16 bits, 4464. Negative values and NaN end at 0,
    // infinity at 65535.
    const std::pair<float, std::uint64_t> floats[] = {
        {51.1f, 511},
        {0.25f, 3},  // 2.5 in single precision, half away from zero
        {0.35f, 4},  // 3.5
        {60.0f, 60},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 65535},
        {70000.0f, 4464},
    };
    for (const auto& [value, raw] : floats) {
        EXPECT_EQ(Written(consumption, &Misc::consumption, ox::com::optional<float>(value), 12), raw) << value;
    }
    // Integer scaling truncates where the float writer rounds: 15 / 10 gives 1. The bound 10230 is
    // still scaled to 1023, but 10231 is one past it and goes out unscaled.
    const std::pair<std::uint32_t, std::uint64_t> integers[] = {
        {10230, 1023}, {15, 1}, {0, 0}, {10231, 10231}, {70000, 4464}};
    for (const auto& [value, raw] : integers) {
        EXPECT_EQ(Written(duration, &Misc::duration, ox::com::optional<std::uint32_t>(value), 12), raw) << value;
    }
}

TEST_F(Writers, BoolAndEnumerationMembers) {
    SomeIpClientMember<Misc, bool, &Misc::flag, unsigned char, 32, 0, 1, false> flag;
    SomeIpClientMember<Misc, Mode, &Misc::mode, unsigned char, 32, 0, 1, false> mode;
    EXPECT_EQ(Written(flag, &Misc::flag, ox::com::optional<bool>(true), 32), 1u);
    EXPECT_EQ(Written(flag, &Misc::flag, ox::com::optional<bool>(false), 32), 0u);
    // Mode has a fixed underlying type and no enumerators, so any 32-bit value is a valid Mode. Of
    // 0x1FF only the low byte fits the signal.
    EXPECT_EQ(Written(mode, &Misc::mode, ox::com::optional<Mode>(static_cast<Mode>(0x1FF)), 32), 0xFFu);
}

TEST_F(Writers, AbsentMembersWriteInitialValuesWithTheirLine) {
    using Dst = dt::DT_dst_struct;
    // The record's writers end up in an object held by sutPtr; sut is only a reference to it, so
    // sutPtr has to live until the end of the test.
    const auto sutPtr = settest_service::DstWriters().Take();
    const SomeIpClientStruct<Dst>& sut = *sutPtr;
    // Seven writers, but one entry: the set names each transmit I-PDU once, however many signals
    // of the record lie in it.
    EXPECT_EQ(sut.GetTxPdus(), (std::unordered_set<PduIdType>{4}));
    // Other values first, so that every initial value is a visible change.
    Dst other;
    other.year = 1u;
    other.month = 1u;
    other.day = 1u;
    other.hour = 1u;
    other.minute = 1u;
    other.second = 1u;
    // Sent as raw 60, which differs from the initial value 127 just as the 1s above differ from
    // theirs.
    other.byMinutes = 0;
    ASSERT_EQ(sut.WriteToSignal(other), 0U);
    // Starts after the first write, whose own Send Signal lines would otherwise spoil the count of
    // zero below.
    ara::log::testing::LogCapture capture;
    Dst onlyKey;
    // No writer is bound to elementId, so this record leaves all seven writers without a value.
    onlyKey.elementId = 1u;
    EXPECT_EQ(sut.WriteToSignal(onlyKey), 0U);
    EXPECT_EQ(BytesOf(25), (Bytes{0xFF, 0x0F}));
    const Bytes pdu = scripted_com::TxPdu(4, 16);
    // In signal order: year 4095 as FF 0F, month 15, day 0, hour 31, minute 63, second 63 and
    // byMinutes 127.
    EXPECT_EQ(Bytes(pdu.begin() + 8, pdu.end()), (Bytes{0xFF, 0x0F, 0x0F, 0x00, 0x1F, 0x3F, 0x3F, 0x7F}));
    // One line per absent member and no Send Signal line: the log tells an initial value from a
    // value that the client sent.
    EXPECT_EQ(capture.Count("set init value [", "S2S"), 7U);
    EXPECT_EQ(capture.Count("SoSi - Send Signal ", "S2S"), 0U);
    EXPECT_EQ(capture.Count("set init value [ 4095 ] for Signal with ID 25", "S2S"), 1U);
}

// Each row is written over a signal full of '#', then the bytes in Com and the log lines are
// compared. The log may show the length of the text but not the text.
TEST_F(Writers, StringIntoItsArrayWithLimitAndSecretLogging) {
    using Rsp = dt::DT_response_struct;
    SomeIpClientMemberString<Rsp, std::string, &Rsp::challenge, unsigned char, 62, 44, 0> challenge;
    SomeIpClientMemberString<Rsp, std::string, &Rsp::authenticTime, unsigned char, 63, 20, 0> authenticTime;
    struct Row {
        const char* name;
        ox::com::optional<std::string> text;
        std::size_t kept;  // bytes of the text in the signal
        bool warned;
        bool init;  // written through setToInit
    };
    // The warning comes when the limit is reached, not only when text is lost: 44 characters all
    // fit and still warn. Empty and absent leave the same zero bytes and differ only in their log
    // line.
    const Row rows[] = {
        {"10 characters", std::string("abcdefghij"), 10, false, false},
        {"44 characters fill it", std::string(44, 'x'), 44, true, false},
        {"50 characters are cut", std::string(50, 'y'), 44, true, false},
        {"present but empty", std::string(), 0, false, false},
        {"absent", {}, 0, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Rsp fill;
        // Filling all 44 bytes first makes leftovers visible: a writer that copied 10 characters
        // without clearing the rest would leave 34 '#' behind.
        fill.challenge = std::string(44, '#');
        challenge.WriteToSignal(fill);
        ASSERT_EQ(challenge.LastComResult(), 0U);
        ara::log::testing::LogCapture capture;
        Rsp record;
        record.challenge = r.text;
        challenge.WriteToSignal(record);
        EXPECT_EQ(challenge.LastComResult(), 0U);
        // Zero-filled to the full array length, so the comparison also covers the bytes after the
        // text.
        Bytes expected(44, 0);
        if (r.text) std::copy_n((*r.text).begin(), r.kept, expected.begin());
        EXPECT_EQ(BytesOf(62), expected);
        EXPECT_EQ(capture.Count("Reached array limit", "S2S"), r.warned ? 1U : 0U);
        EXPECT_EQ(capture.Count("set init value [", "S2S"), r.init ? 1U : 0U);
        if (!r.init) {
            // The byte count is the number kept, so the 50-character row is logged as 44 bytes. An
            // absent member has the initial-value line instead, hence the condition.
            EXPECT_EQ(capture.Count(
                          "SoSi - Send Signal  62  with value:  <secret, " + std::to_string(r.kept) + " bytes>", "S2S"),
                      1U);
        }
        // An empty text is left out because there would be nothing to search for; for the others
        // the first 10 characters are enough to show a leak.
        if (r.text && !(*r.text).empty()) {
            EXPECT_EQ(capture.Count((*r.text).substr(0, 10)), 0U) << "a secret never reaches the log";
        }
    }
    Rsp time;
    // Exactly the length of signal 63, so this text also reaches the limit and must warn once.
    time.authenticTime = std::string(20, '7');
    ara::log::testing::LogCapture capture;
    authenticTime.WriteToSignal(time);
    EXPECT_EQ(authenticTime.LastComResult(), 0U);
    EXPECT_EQ(BytesOf(63), Bytes(20, '7'));
    EXPECT_EQ(capture.Count("Reached array limit", "S2S"), 1U);
}

TEST_F(Writers, AnOrdinaryStringIsLoggedInHex) {
    SomeIpClientMemberString<Misc, std::string, &Misc::note, unsigned char, 32, 1, 0> note;
    Misc record;
    // 'A' is 0x41 and appears as 41. The same writer template hides challenge, so this test shows
    // that the hiding depends on the member and is not applied to every string.
    record.note = std::string("A");
    ara::log::testing::LogCapture capture;
    note.WriteToSignal(record);
    EXPECT_EQ(note.LastComResult(), 0U);
    EXPECT_EQ(capture.Count("SoSi - Send Signal  32  with value:  41", "S2S"), 1U);
}

// Two writers share one record struct and the first is made to fail. The struct must go on to the
// second writer and still return the failure, both when writing a record and when setting initial
// values.
TEST_F(Writers, ReportComsResultAndStillWrite) {
    using Dst = dt::DT_dst_struct;
    using Writer = std::unique_ptr<SomeIpClientMemberBase<Dst>>;
    auto list = std::make_unique<std::vector<Writer>>();
    list->push_back(
        std::make_unique<SomeIpClientMember<Dst, unsigned int, &Dst::year, unsigned short, 25, 4095, 1, false>>());
    list->push_back(
        std::make_unique<SomeIpClientMember<Dst, unsigned int, &Dst::month, unsigned char, 26, 15, 1, false>>());
    SomeIpClientStruct<Dst> sut(std::move(list));
    // Only the reported result is replaced. The scripted writer has already passed the value to
    // the real Com, which is why signal 25 can be read back below.
    scripted_com::TheWriteScript().results[25] = 0x80;
    Dst record;
    record.year = 2030u;
    record.month = 3u;
    ara::log::testing::LogCapture capture;
    EXPECT_EQ(sut.WriteToSignal(record), 0x80) << "the first failure is reported";
    EXPECT_EQ(RawOf(25), 2030u) << "Com stores the value in both cases";
    EXPECT_EQ(RawOf(26), 3u) << "the writers after a failure still write";
    EXPECT_EQ(capture.Count("SoSi - Send Signal ", "S2S"), 2U);
    // The override is still in place, so setToInit reports the failure too. After it is cleared
    // the same call returns 0, so the struct does not keep an old failure.
    EXPECT_EQ(sut.setToInit(), 0x80);
    scripted_com::TheWriteScript().results.clear();
    EXPECT_EQ(sut.setToInit(), 0U);
    // Three rounds, one for WriteToSignal and two for setToInit, each in the order of the member
    // list. The failure on 25 never keeps 26 from being written.
    EXPECT_EQ(scripted_com::TheWriteScript().writes, (std::vector<Com_SignalIdType>{25, 26, 25, 26, 25, 26}));
}

TEST(ClientStruct, WithoutMemberListIsReportedAndWritesNothing) {
    ara::log::testing::LogCapture capture;
    // Placed before the struct is built, because the guard also sets the log context and the
    // missing list is reported during construction.
    scripted_com::WriteGuard com;
    SomeIpClientStruct<dt::DT_dst_struct> sut(nullptr);
    EXPECT_EQ(capture.Count(" members == nullptr", "S2S"), 1U);
    // With no writers there is no failure to report, so the result is 0 even though nothing
    // reaches Com; the empty write list below confirms that.
    EXPECT_EQ(sut.WriteToSignal(dt::DT_dst_struct{}), 0U);
    EXPECT_EQ(sut.setToInit(), 0U);
    EXPECT_TRUE(sut.GetTxPdus().empty());
    EXPECT_TRUE(scripted_com::TheWriteScript().writes.empty());
}

// The 16-bit elements of array signal 95 (Tx I-PDU 16, bytes 0-383, little endian) and the bytes
// of array signal 103 (Tx I-PDU 19, bytes 768-959).
std::vector<std::uint16_t> Elements95() {
    const Bytes pdu = scripted_com::TxPdu(16, 768);
    std::vector<std::uint16_t> out;
    // Element i lies in bytes 2i and 2i + 1, low byte first: DC 05 gives 0x05DC = 1500. Only the
    // first 384 of the 768 bytes belong to the signal.
    for (std::size_t i = 0; i < 192; ++i) out.push_back(static_cast<std::uint16_t>(pdu[2 * i] | (pdu[2 * i + 1] << 8)));
    return out;
}
Bytes Elements103() {
    const Bytes pdu = scripted_com::TxPdu(19, 971);
    return Bytes(pdu.begin() + 768, pdu.begin() + 960);
}

// Unlike the scalar writers, an array writer does not send an out-of-range value unscaled: that
// element gets the default, as do all elements past the end of the vector.
TEST_F(Writers, ArrayElementsAreConvertedInRangeAndDefaultElsewhere) {
    // Factor 100, offset 0 and range 0 to 200000, with 0xFFFF as the default for each of the 192
    // elements.
    SomeIpClientMember<Misc, std::vector<unsigned int>, &Misc::powers, unsigned short, 95, 0xFFFF, 192, true> powers(
        100, 0, 0, 200000);
    SomeIpClientMember<Misc, std::vector<int>, &Misc::multipliers, unsigned char, 103, 0xFF, 192, true> multipliers(
        1, -3, -3, 3);
    struct Row {
        const char* name;
        std::vector<unsigned int> values;
        std::vector<std::uint16_t> head;  // the first elements expected
        std::size_t warnings;
    };
    // 150000 / 100 gives 1500 and 199 truncates to 1. The bound 200000 is converted, 200001
    // becomes 0xFFFF. With 200 elements the 8 that do not fit are dropped, with one warning each.
    const std::vector<Row> rows = {
        {"in range and bounds", {150000, 0, 200000, 200001, 199}, {1500, 0, 2000, 0xFFFF, 1}, 0},
        {"short vector", {100}, {1, 0xFFFF, 0xFFFF}, 0},
        {"present but empty", {}, {0xFFFF, 0xFFFF}, 0},
        {"192 elements", std::vector<unsigned int>(192, 300), std::vector<std::uint16_t>(192, 3), 0},
        {"200 elements", std::vector<unsigned int>(200, 300), std::vector<std::uint16_t>(192, 3), 8},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ara::log::testing::LogCapture capture;
        Misc record;
        record.powers = r.values;
        powers.WriteToSignal(record);
        EXPECT_EQ(powers.LastComResult(), 0U);
        const auto elements = Elements95();
        EXPECT_EQ(std::vector<std::uint16_t>(elements.begin(), elements.begin() + static_cast<long>(r.head.size())),
                  r.head);
        // The head covers only the first few elements; checking element 191 as well shows that the
        // default reaches the end of the array.
        if (r.values.size() < 192) {
            EXPECT_EQ(elements.back(), 0xFFFF);
        }
        EXPECT_EQ(capture.Count("PropVal size exceeds SigVal size for signal: ", "S2S"), r.warnings);
        // One line per array write, however many elements the vector holds.
        EXPECT_EQ(capture.Count("SoSi - Send Signal Array  95", "S2S"), 1U);
    }
    Misc signedRecord;
    // The offset -3 is subtracted, so -3, 0 and 3 become 0, 3 and 6. 4 and -4 are out of range,
    // and the sixth byte compared has no element, so these three are 0xFF.
    signedRecord.multipliers = std::vector<int>{-3, 0, 3, 4, -4};
    multipliers.WriteToSignal(signedRecord);
    EXPECT_EQ(multipliers.LastComResult(), 0U);
    const Bytes bytes103 = Elements103();
    EXPECT_EQ(Bytes(bytes103.begin(), bytes103.begin() + 6), (Bytes{0, 3, 6, 0xFF, 0xFF, 0xFF}));

    ara::log::testing::LogCapture capture;
    // An absent vector puts the same 0xFFFF in all 192 elements as an empty one, but is logged as
    // an initial value and not as a sent array.
    powers.WriteToSignal(Misc{});
    EXPECT_EQ(powers.LastComResult(), 0U);
    EXPECT_EQ(Elements95(), std::vector<std::uint16_t>(192, 0xFFFF));
    EXPECT_EQ(capture.Count("set init value for Signal with ID 95", "S2S"), 1U);
    EXPECT_EQ(powers.GetTxPdu(), 16);
    EXPECT_EQ(multipliers.GetTxPdu(), 19);
}

TEST_F(Writers, MappedValuesListedUnlistedAndAbsent) {
    // The writer takes ownership of the map from Mode to raw value. The last template argument, 7,
    // is sent for a mode that the map does not list and for an absent member.
    SomeIpClientMemberMapped<Misc, Mode, &Misc::mode, unsigned char, 4, 7> sut(
        std::make_unique<std::map<Mode, unsigned char>>(
            std::map<Mode, unsigned char>{{Mode{0}, 3}, {Mode{1}, 5}, {Mode{7}, 7}}));
    // Mode 2 and mode 300 are not in the map and give 7. 300 is looked up as a whole: cut to a
    // byte it would be 44.
    const std::pair<ox::com::optional<Mode>, std::uint64_t> rows[] = {
        {Mode{0}, 3}, {Mode{1}, 5}, {Mode{2}, 7}, {Mode{300}, 7}, {{}, 7}};
    for (const auto& [value, raw] : rows) {
        ara::log::testing::LogCapture capture;
        Misc record;
        record.mode = value;
        sut.WriteToSignal(record);
        EXPECT_EQ(sut.LastComResult(), 0U);
        // Read straight from byte 12 of Tx I-PDU 1, because PlaceOf has no entry for signal 4.
        EXPECT_EQ(scripted_com::TxPdu(1, 14).at(12), raw);
        // An unlisted mode and an absent one send the same raw 7, but only the absent one is
        // logged as an initial value.
        EXPECT_EQ(capture.Count(value ? "SoSi - Send Signal " : "set init value [", "S2S"), 1U);
    }
    EXPECT_EQ(sut.GetTxPdu(), 1);
}

}  // namespace

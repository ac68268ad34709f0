// TimemasterSynch: three fields from the 22 signals of Rx I-PDU 67 (strings among them), and three
// Set-only fields whose requests land in Tx I-PDUs 4 and 11, on the real Com.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/timemastersynch/timemastersynch_service.h"
#include "someip_service_test.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/gateway/scripted_com.h"
#include "tests/interfaces/settest/settest_bytes.h"

namespace {

using namespace std::chrono_literals;
using namespace someip_service_test;
using ara::log::testing::LogCapture;
using TmsSkel = nkt::services::timemastersynch::skeleton::TimemasterSynchSkeleton;
namespace dt = nkt::services::timemastersynch::datatypes;
using TmsSut = std::shared_ptr<SomeIpService<TmsSkel>>;
using Raw = std::vector<std::uint8_t>;

constexpr PduIdType kTmsPdu = 67;
// In bytes. Bytes() starts from this many zeros, so a signal or text that a test leaves out reads
// as zero.
constexpr std::size_t kTmsPduLength = 155;
// Binding method and event indices.
constexpr std::uint16_t kGetAtRequest = 0, kSetAtResponse = 1, kSetOffset = 2, kSetDst = 3, kGetStandby = 4,
                        kGetTime = 5;
constexpr std::uint16_t kEvAtRequest = 0, kEvStandby = 1, kEvTime = 2;

// A record as "id=value" of its present members in declaration order; strings quoted.
struct Render {
    // The text of one record: it grows with each visited member, so a second record needs a Render
    // of its own.
    std::string text;
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const rk::com::someip::serialization::Structure_tag& tag) {
        // An absent member leaves no trace, while a present but empty string shows as id=''. The
        // expected texts rely on that difference.
        if (!member.has_value()) return;
        text += (text.empty() ? "" : " ") + std::to_string(tag.data_id()) + "=";
        // Decided at compile time, because a string cannot be cast to an integer. The cast to long
        // long lets signed and unsigned members share one to_string.
        if constexpr (std::is_same_v<T, std::string>) {
            text += "'" + *member + "'";
        } else {
            text += std::to_string(static_cast<long long>(*member));
        }
    }
};
template <typename Value>
std::vector<std::string> Records(const Value& value) {
    std::vector<std::string> out;
    for (const auto& record : value) {
        // Fresh for each record, otherwise the members of earlier records would run into this
        // one's text.
        Render r;
        record.visit(r);
        out.push_back(r.text);
    }
    return out;
}

// Rx I-PDU 67: scalar signals where the Com matrix puts them, the three character arrays as text
// (zero after it).
struct Pdu67 {
    // Pairs of signal id and raw value. Order matters when an id occurs twice: the later pair is
    // the one that counts.
    std::vector<std::pair<Com_SignalIdType, std::uint32_t>> signals;
    // At most 44, 20 and 20 bytes: the texts start at 0, 44 and 64, so a longer one would run into
    // what follows it.
    std::string challenge, minimumTime, rtcTime;

    Raw Bytes() const {
        Raw bytes(kTmsPduLength, 0);
        // Written in list order, so a pair appended to Full() replaces the value given there.
        // Tests change a single signal this way, for example 617 from 2 to 0.
        for (const auto& [sig, value] : signals) com_matrix::PutRxSignal(bytes, sig, value);
        const auto put = [&](std::size_t at, const std::string& text) {
            std::copy(text.begin(), text.end(), bytes.begin() + at);
        };
        put(0, challenge);
        put(44, minimumTime);
        put(64, rtcTime);
        return bytes;
    }
};

// Distinct raw values for every scalar signal of the PDU.
Pdu67 Full() {
    // From 618 on, each value is the last two digits of its signal id, so an expected text such as
    // 7=29 names its source, signal 629. The lower ids carry other distinct values that fit what
    // their tests check, such as 3600 for 612.
    return {{{611, 0x01020304},
             {612, 3600},
             {613, 300},
             {614, 7},
             {615, 2025},
             {616, 2026},
             {617, 2},
             {618, 18},
             {619, 19},
             {620, 20},
             {621, 21},
             {622, 22},
             {623, 23},
             {624, 24},
             {625, 25},
             {626, 26},
             {627, 27},
             {628, 28},
             {629, 29}},
            "challenge-of-the-time-master",
            "100",
            "12"};
}

// The client is a member and therefore exists before SetUp makes the service. Tests use it for the
// bytes a caller or subscriber gets, and Skeleton() for the records a field holds.
class TimemasterSynchTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // After the base class's SetUp, and anew for each test, so no field value carries over
        // from one test to another.
        sut = someip_services::MakeTimemasterSynch();
    }
    TmsSkel& Skeleton() { return sut->Skeleton(); }
    // Blocks until the answer is there, so a test can look at the Tx I-PDU or the log right after
    // a Set.
    rk::com::transport::Method_reply Call(std::uint16_t method, const Raw& request = {}) {
        auto reply = client.call(method, request);
        EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
        return reply.get();
    }

    TmsSut sut;
    rk::com::transport::In_process_client client{nkt::services::timemastersynch::TimemasterSynch::service_id,
                                                 nkt::services::timemastersynch::TimemasterSynch::instance_id};
};

TEST_F(TimemasterSynchTest, OnlyTheReceivedFieldsReadPdu67AndEveryFieldStartsEmpty) {
    EXPECT_EQ(sut->GetRxPdus(), (Pdus{kTmsPdu, kNoRxPduId}));
    ASSERT_TRUE(client.available()) << "offered: every Set-only field has its Set handler";
    // Only the three fields fed by the PDU are asked. The four zero bytes expected are a 32-bit
    // array length of 0: no records, with return code 0 rather than an error.
    for (const std::uint16_t get : {kGetAtRequest, kGetStandby, kGetTime}) {
        const auto reply = Call(get);
        EXPECT_EQ(reply.return_code, 0);
        EXPECT_EQ(reply.payload, (Raw{0, 0, 0, 0})) << "Get " << get;
    }
    Receive(sut, kTmsPdu, Full().Bytes());
    // The flag true reports a timeout of the PDU. It follows a full reception so that both paths
    // have run before the Set-only fields are looked at.
    sut->OnPduReceived(kTmsPdu, true);
    EXPECT_TRUE(ValueOf(Skeleton().atResponse).empty()) << "receptions and timeouts leave the Set-only fields alone";
    EXPECT_TRUE(ValueOf(Skeleton().customerTimeOffset).empty());
    EXPECT_TRUE(ValueOf(Skeleton().nextDstChange).empty());
}

// Ids and signals do not run in parallel, so each expected number has to be traced. In the first
// time record 7=29 8=28 come from signals 629 and 628; in the second, 9=3600 is signal 612 and
// 10=16909060 is 0x01020304 of signal 611. Member 1 is absent from the second record. The leading
// 0=1 and 0=2 are the keys of the records.
TEST_F(TimemasterSynchTest, EveryMemberComesFromItsSignal) {
    Receive(sut, kTmsPdu, Full().Bytes());
    EXPECT_EQ(Records(ValueOf(Skeleton().time)),
              (std::vector<std::string>{"0=1 1=7 2=2026 3=27 4=24 5=25 6=26 7=29 8=28",
                                        "0=2 2=2025 3=21 4=18 5=19 6=20 7=23 8=22 9=3600 10=16909060"}));
    // 300 is signal 613 as received. The 8 is signal 617, raw 2, times 4.
    EXPECT_EQ(Records(ValueOf(Skeleton().standbytime)), (std::vector<std::string>{"0=1 1=300 2=8"}));
    // The record's order differs from the PDU's: member 2 is the text at byte 64 and member 3 the
    // one at byte 44.
    EXPECT_EQ(Records(ValueOf(Skeleton().atRequest)),
              (std::vector<std::string>{"0=1 1='challenge-of-the-time-master' 2='12' 3='100'"}));
}

// Two kinds of zero are kept apart. The character '0' is byte 0x30: 44 of them in the challenge
// drop member 1, while 20 of them in minimumTime stay as text. A zero byte ends a string, so one
// at the very start gives a present, empty string. Without a zero byte the array size sets the
// length, 44 or 20.
TEST_F(TimemasterSynchTest, StringsAreCutAtTheirFirstZeroAndAnAllZeroChallengeIsLeftOut) {
    struct Row {
        const char* name;
        std::string challenge, minimumTime, rtcTime;
        std::string expected;
    };
    // clang-format off
    const Row rows[] = {
        {"all '0' challenge: no challenge; '0' times stay", std::string(44, '0'), std::string(20, '0'), "12",
         "0=1 2='12' 3='00000000000000000000'"},
        {"no zero byte: the whole array",                   std::string(44, 'c'), std::string(20, 'm'), std::string(20, 'r'),
         "0=1 1='" + std::string(44, 'c') + "' 2='" + std::string(20, 'r') + "' 3='" + std::string(20, 'm') + "'"},
        {"only zero bytes: present and empty",              "", "", "", "0=1 1='' 2='' 3=''"},
    };
    // clang-format on
    for (const auto& row : rows) {
        Pdu67 pdu = Full();
        pdu.challenge = row.challenge;
        pdu.minimumTime = row.minimumTime;
        pdu.rtcTime = row.rtcTime;
        Receive(sut, kTmsPdu, pdu.Bytes());
        EXPECT_EQ(Records(ValueOf(Skeleton().atRequest)), (std::vector<std::string>{row.expected})) << row.name;
    }
}

// Raw values up to 4093 are multiplied by 4, so 4093 gives 16372. 4094 and 4095 lie beyond the
// scaled range and pass through as they are; scaling them too would give 16376 and 16380.
TEST_F(TimemasterSynchTest, VehicleOffTimeIsScaledInsideItsRawRange) {
    const std::pair<std::uint32_t, const char*> rows[] = {
        {0, "0=1 1=300 2=0"}, {4093, "0=1 1=300 2=16372"}, {4094, "0=1 1=300 2=4094"}, {4095, "0=1 1=300 2=4095"}};
    for (const auto& [raw, expected] : rows) {
        Pdu67 pdu = Full();
        // Takes the place of the 2 that Full() gives signal 617.
        pdu.signals.emplace_back(617, raw);
        Receive(sut, kTmsPdu, pdu.Bytes());
        EXPECT_EQ(Records(ValueOf(Skeleton().standbytime)), (std::vector<std::string>{expected})) << "raw " << raw;
    }
}

// Which fields a reception or a timeout publishes, and the bytes Get and the subscriber see.
TEST_F(TimemasterSynchTest, ReceptionsAndTimeoutsPublishOnlyWhatChanged) {
    // Subscribed before the first reception, so that every publication of the test is seen in
    // order.
    auto atRequest = client.subscribe(kEvAtRequest);
    auto standby = client.subscribe(kEvStandby);
    auto time = client.subscribe(kEvTime);
    // A new subscription first delivers the current value, here the empty array. It has to be
    // taken off the queue, or the later next() calls would read it instead of the publication
    // under test.
    for (auto* events : {atRequest.get(), standby.get(), time.get()}) ASSERT_EQ(events->next(2s), (Raw{0, 0, 0, 0}));
    // Silence can only be shown by waiting, so each use that holds costs the full 200 ms.
    const auto none = [](auto& events) { return events->next(200ms) == std::nullopt; };

    Pdu67 pdu = Full();
    // Covers both special cases on the wire: this challenge is left out of the record, while the
    // empty minimumTime is sent with length 0.
    pdu.challenge = std::string(44, '0');
    pdu.minimumTime = "";
    Receive(sut, kTmsPdu, pdu.Bytes());
    // Big-endian lengths come first: 0x16 = 22 bytes of array, made of a 4-byte record length and
    // 0x12 = 18 bytes of record. Those are three members of 6 bytes, a 2-byte tag and a 4-byte
    // value: key 1, 0x12C = 300, and 8.
    const Raw standbyBytes = settest_bytes::Hex("00000016 00000012 2000 00000001 2001 0000012C 2002 00000008");
    // A tag starting with 7 is followed by a 4-byte length, so 7002 00000002 3132 is member 2 with
    // the text "12", and 7003 00000000 is member 3, empty. No tag for member 1 appears. The record
    // is 6 + 8 + 6 = 20 = 0x14 bytes.
    const Raw atRequestBytes = settest_bytes::Hex("00000018 00000014 2000 00000001 7002 00000002 3132 7003 00000000");
    EXPECT_EQ(standby->next(2s), standbyBytes);
    EXPECT_EQ(atRequest->next(2s), atRequestBytes);
    const auto timeBytes = time->next(2s);
    ASSERT_TRUE(timeBytes.has_value());
    // 4 bytes of array length, then 4 + 9 * 6 = 58 for the first record and 4 + 10 * 6 = 64 for
    // the second.
    EXPECT_EQ(timeBytes->size(), 126U);
    EXPECT_EQ(Raw(timeBytes->begin(), timeBytes->begin() + 20),
              settest_bytes::Hex("0000007A 00000036 2000 00000001 2001 00000007"));
    // The second record starts at 4 + 58 = 62. Its length is 0x3C = 60, its key 2, and member 2
    // follows the key directly with 0x7E9 = 2025.
    EXPECT_EQ(Raw(timeBytes->begin() + 62, timeBytes->begin() + 78),
              settest_bytes::Hex("0000003C 2000 00000002 2002 000007E9"));
    EXPECT_EQ(Call(kGetTime).payload, *timeBytes);
    EXPECT_EQ(Call(kGetStandby).payload, standbyBytes);
    EXPECT_EQ(Call(kGetAtRequest).payload, atRequestBytes);

    pdu.signals.emplace_back(622, 99);  // the quality of element 2 only
    Receive(sut, kTmsPdu, pdu.Bytes());
    // Kept for the end of the test, where the same payload has to produce the same bytes again.
    const auto republished = time->next(2s);
    ASSERT_TRUE(republished.has_value());
    EXPECT_EQ(Records(ValueOf(Skeleton().time)).size(), 2U) << "both records again";
    EXPECT_TRUE(none(standby) && none(atRequest)) << "their signals did not change";

    // A timeout empties all three fields, and each publishes the empty array. The second timeout
    // finds them empty already, so nothing has changed.
    sut->OnPduReceived(kTmsPdu, true);
    for (auto* events : {atRequest.get(), standby.get(), time.get()}) EXPECT_EQ(events->next(2s), (Raw{0, 0, 0, 0}));
    sut->OnPduReceived(kTmsPdu, true);
    EXPECT_TRUE(none(atRequest) && none(standby) && none(time)) << "a second timeout publishes nothing";

    // Although the payload equals the last one received, it is published again, because the
    // timeout emptied the fields in between.
    Receive(sut, kTmsPdu, pdu.Bytes());  // the payload before the timeout
    EXPECT_EQ(standby->next(2s), standbyBytes);
    EXPECT_EQ(atRequest->next(2s), atRequestBytes);
    EXPECT_EQ(time->next(2s), republished);
}

// One Set after another, each with the Tx I-PDU bytes that follow, the writers' warning for a
// full character array and their line for each initial value written.
TEST_F(TimemasterSynchTest, SetsLandInTheirTransmitSignals) {
    using Offset = dt::DT_customerTimeOffset_struct;
    using Dst = dt::DT_nextDstChange_struct;
    using Rsp = dt::DT_atResponse_struct;
    // A nullopt leaves the member out of the request, which differs from sending 0: only an absent
    // member gets its initial value and the log line for it.
    const auto offset = [](std::optional<std::uint32_t> seq, std::optional<std::int32_t> by) {
        Offset r;
        r.elementId = 1u;
        if (seq) r.sequenceNr = *seq;
        if (by) r.bySeconds = *by;
        return settest_bytes::Wire(std::vector<Offset>{r});
    };
    const auto dst = [](std::uint32_t year, std::uint32_t month, std::int32_t byMinutes) {
        Dst r;
        r.elementId = 1u;
        r.year = year;
        r.month = month;
        r.day = 1u;
        r.hour = 2u;
        r.minute = 3u;
        r.second = 4u;
        r.byMinutes = byMinutes;
        return settest_bytes::Wire(std::vector<Dst>{r});
    };
    // Leaves the other six members absent, hence six initial-value lines in the rows that use it.
    const auto byMinutes = [](std::int32_t value) {
        Dst r;
        r.elementId = 1u;
        r.byMinutes = value;
        return settest_bytes::Wire(std::vector<Dst>{r});
    };
    const auto rsp = [](std::optional<std::string> challenge, std::optional<std::string> authenticTime) {
        Rsp r;
        r.elementId = 1u;
        if (challenge) r.challenge = *challenge;
        if (authenticTime) r.authenticTime = *authenticTime;
        return settest_bytes::Wire(std::vector<Rsp>{r});
    };
    // Resizes to the array's size, so it pads a short text with fill and turns an empty one into a
    // whole array of fill.
    const auto text = [](std::string head, std::size_t size, char fill = 0) {
        head.resize(size, fill);
        return Raw(head.begin(), head.end());
    };
    const auto cat = [](Raw a, const Raw& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        const char* name;
        std::uint16_t method;
        Raw request;
        PduIdType pdu;
        // Offset of the field in its Tx I-PDU: in PDU 4 customerTimeOffset takes bytes 0 to 7 and
        // nextDstChange 8 to 15, while atResponse fills the 64 bytes of PDU 11.
        std::size_t from;
        // Numbers are little-endian here, unlike in the request: 2024 = 0x7E8 becomes E8 07.
        // Values too wide keep their low bits, so month 300 = 0x12C becomes 2C and year 70000 =
        // 0x11170 becomes 70 11. byMinutes from -60 to 60 is sent plus 60, so 0 gives 3C and 60
        // gives 78; outside that range the low byte goes out as it is, 61 as 3D.
        Raw expected;
        // The warning comes when a text reaches the array's size, not only when it is cut: 44
        // characters of challenge warn just as 50 do.
        std::size_t limitWarnings;
        // One for each absent member. An empty text is present and writes zeros without a line; an
        // absent authenticTime writes the same zeros with one.
        std::size_t initLines;
    };
    // clang-format off
    const Row rows[] = {
        {"sequenceNr 7, bySeconds absent", kSetOffset, settest_bytes::Hex("00000010 0000000C 2000 00000001 2001 00000007"),
         4, 0, settest_bytes::Hex("07000000 00000000"), 0, 1},
        {"bySeconds -1: its bit pattern", kSetOffset, offset(2024, -1), 4, 0, settest_bytes::Hex("E8070000 FFFFFFFF"), 0, 0},
        {"empty request: initial values", kSetOffset, settest_bytes::Hex("00000000"), 4, 0, settest_bytes::Hex("00000000 00000000"), 0, 2},
        {"only the key: initial values", kSetDst, settest_bytes::Hex("0000000A 00000006 2000 00000001"),
         4, 8, settest_bytes::Hex("FF0F 0F 00 1F 3F 3F 7F"), 0, 7},
        {"low bits; byMinutes -60 is 0", kSetDst, dst(2024, 300, -60), 4, 8, settest_bytes::Hex("E807 2C 01 02 03 04 00"), 0, 0},
        {"year 70000: its low 16 bits", kSetDst, dst(70000, 12, 0), 4, 8, settest_bytes::Hex("7011 0C 01 02 03 04 3C"), 0, 0},
        {"byMinutes 60", kSetDst, byMinutes(60), 4, 15, settest_bytes::Hex("78"), 0, 6},
        {"byMinutes 61: unscaled", kSetDst, byMinutes(61), 4, 15, settest_bytes::Hex("3D"), 0, 6},
        {"byMinutes -61: unscaled low byte", kSetDst, byMinutes(-61), 4, 15, settest_bytes::Hex("C3"), 0, 6},
        {"short challenge, full authentic time", kSetAtResponse, rsp("0123456789", std::string(20, 'T')),
         11, 0, cat(text("0123456789", 44), text("", 20, 'T')), 1, 0},
        {"long challenge cut, authentic time absent", kSetAtResponse, rsp(std::string(50, 'L'), std::nullopt),
         11, 0, cat(text("", 44, 'L'), text("", 20)), 1, 1},
        {"challenge of 44, empty authentic time", kSetAtResponse, rsp(std::string(44, 'A'), ""),
         11, 0, cat(text("", 44, 'A'), text("", 20)), 1, 0},
        {"empty challenge: written as zeros", kSetAtResponse, rsp("", std::nullopt), 11, 0, text("", 64), 0, 1},
    };
    // clang-format on
    for (const auto& row : rows) {
        // New in each row, so the counts below belong to this one request. The service is not
        // renewed: the zeros expected after the empty request have to replace the FFFFFFFF of the
        // row before.
        LogCapture capture;
        const auto reply = Call(row.method, row.request);
        EXPECT_EQ(reply.return_code, 0) << row.name;
        EXPECT_EQ(reply.payload, row.request) << row.name << ": answered with the request";
        // The whole PDU, 16 bytes for number 4 and 64 for number 11, from which the row's part is
        // then cut.
        const Raw pdu = scripted_com::TxPdu(row.pdu, row.pdu == 4 ? 16 : 64);
        EXPECT_EQ(Raw(pdu.begin() + static_cast<long>(row.from),
                      pdu.begin() + static_cast<long>(row.from + row.expected.size())),
                  row.expected)
            << row.name;
        EXPECT_EQ(capture.Count("Reached array limit"), row.limitWarnings) << row.name;
        EXPECT_EQ(capture.Count("set init value ["), row.initLines) << row.name;
        EXPECT_EQ(capture.Count("0123456789"), 0U) << row.name << ": the challenge only by its size";
    }
}

TEST_F(TimemasterSynchTest, OnlyRecordsWithKeyOneAreWritten) {
    using Dst = dt::DT_nextDstChange_struct;
    // Three different years show which record was written: 2000 would read D0 07, 2030 reads EE 07
    // and 2040 would read F8 07. The record with key 1 stands in the middle, so taking simply the
    // first or the last one would fail.
    Dst noKey, one, seven;
    noKey.year = 2000u;
    one.elementId = 1u;
    one.year = 2030u;
    seven.elementId = 7u;
    seven.year = 2040u;
    const Raw request = settest_bytes::Wire(std::vector<Dst>{noKey, one, seven});
    LogCapture capture;
    const auto reply = Call(kSetDst, request);
    EXPECT_EQ(reply.return_code, 0);
    EXPECT_EQ(reply.payload, request) << "every record is answered";
    const Raw pdu = scripted_com::TxPdu(4, 16);
    EXPECT_EQ(Raw(pdu.begin() + 8, pdu.begin() + 10), settest_bytes::Hex("EE07"))
        << "year 2030 of the record with key 1";
    EXPECT_EQ(capture.Count("Key property not set", "S2S"), 1U);
    EXPECT_EQ(capture.Count("No COM signals mapped to key property", "S2S"), 1U);
    EXPECT_EQ(Records(ValueOf(Skeleton().nextDstChange)).size(), 3U) << "the field holds the request";
}

// A request holds at most its field's bound of records (texts: of bytes too): at the bound it is
// written, beyond it refused before a single record is looked at, with a warning that thins out.
template <typename Record>
std::vector<Record> KeyOneRecords(std::size_t count) {
    // The members start out absent. Apart from the key set below, a record therefore asks for
    // initial values.
    std::vector<Record> records(count);
    for (std::size_t i = 0; i < count; ++i) records[i].elementId = 1u;
    return records;
}

TEST_F(TimemasterSynchTest, SetsBeyondTheirFieldsBoundAreRefusedAndWriteNothing) {
    using Offset = dt::DT_customerTimeOffset_struct;
    using Dst = dt::DT_nextDstChange_struct;
    using Rsp = dt::DT_atResponse_struct;
    // Pins the bound, so that a changed limit in the datatypes shows up here at compile time.
    static_assert(Offset::max_records == 16 && Dst::max_records == 16 && Rsp::max_records == 16);
    auto offsets = KeyOneRecords<Offset>(Offset::max_records);
    // All records carry key 1 and are written one after another, so the last one decides what
    // stays in the PDU. Its value is the one looked for: 9 here, 2030 for the dates and 'Z' = 0x5A
    // for the texts.
    offsets.back().sequenceNr = 9u;
    auto dsts = KeyOneRecords<Dst>(Dst::max_records);
    dsts.back().year = 2030u;
    auto responses = KeyOneRecords<Rsp>(Rsp::max_records);
    // The texts share the field's byte budget equally, so this request sits at the record bound
    // and uses up each record's share of the bytes.
    for (auto& r : responses) r.challenge = std::string(Rsp::max_array_bytes / Rsp::max_records, 'C');
    responses.back().challenge = std::string(Rsp::max_array_bytes / Rsp::max_records, 'Z');
    struct Row {
        const char* name;
        std::uint16_t method;
        Raw atBound, beyond;
        PduIdType pdu;
        std::size_t from;
        Raw written;  // by the request at the bound: its last record's
    };
    auto moreOffsets = offsets;
    // The seventeenth record has a key but no sequenceNr. Had it been written, the initial value 0
    // would have replaced the 9 in the PDU.
    moreOffsets.push_back(offsets.front());
    auto moreDsts = dsts;
    moreDsts.push_back(dsts.front());
    auto longer = responses;
    // Still 16 records, so it is the byte bound and not the record bound that refuses this
    // request.
    longer.front().challenge = std::string(Rsp::max_array_bytes / Rsp::max_records + 1, 'C');  // a byte too many
    // clang-format off
    const Row rows[] = {
        {"customerTimeOffset", kSetOffset, settest_bytes::Wire(offsets), settest_bytes::Wire(moreOffsets), 4, 0, settest_bytes::Hex("09000000")},
        {"nextDstChange", kSetDst, settest_bytes::Wire(dsts), settest_bytes::Wire(moreDsts), 4, 8, settest_bytes::Hex("EE07")},
        {"atResponse, text bytes", kSetAtResponse, settest_bytes::Wire(responses), settest_bytes::Wire(longer), 11, 0, settest_bytes::Hex("5A5A5A5A")},
    };
    // clang-format on
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto written = Call(row.method, row.atBound);
        EXPECT_EQ(written.return_code, 0);
        EXPECT_EQ(written.payload, row.atBound);
        // Taken after the accepted request, as the state that the refused ones must leave
        // untouched.
        const Raw before = scripted_com::TxPdu(row.pdu, row.pdu == 4 ? 16 : 64);
        EXPECT_EQ(Raw(before.begin() + static_cast<long>(row.from),
                      before.begin() + static_cast<long>(row.from + row.written.size())),
                  row.written);
        // Starts only now, so that lines logged by the accepted request do not count.
        LogCapture capture;
        // Five refusals pass the warnings at 1, 2 and 4 and stop short of the next power of two.
        // Each row expects the same three, so each field needs a count of its own: with a shared
        // one, the second row would run from 6 to 10 and warn only at 8.
        for (int i = 0; i < 5; ++i) {
            const auto refused = Call(row.method, row.beyond);
            EXPECT_EQ(refused.return_code, rk::com::cpp_binding::kReturnCodeMalformedRequest);
            EXPECT_TRUE(refused.payload.empty());
        }
        EXPECT_EQ(scripted_com::TxPdu(row.pdu, row.pdu == 4 ? 16 : 64), before) << "nothing written";
        EXPECT_EQ(capture.Count("Set request over its field's bound refused", "CBND"), 3U) << "at 1, 2 and 4";
        EXPECT_EQ(capture.Count("count 4", "CBND"), 1U);
        EXPECT_EQ(capture.Count("", "S2S"), 0U) << "no record reached the Set handler";
    }
}

// Within the bound a request keeps every line it logs: one per record without key.
TEST_F(TimemasterSynchTest, EveryRecordWithoutKeyIsLoggedWithinTheBound) {
    using Offset = dt::DT_customerTimeOffset_struct;
    LogCapture capture;
    // Default-built records have no member present and so no key, and there are exactly as many as
    // the field accepts.
    const Raw request = settest_bytes::Wire(std::vector<Offset>(Offset::max_records));
    const auto reply = Call(kSetOffset, request);
    EXPECT_EQ(reply.return_code, 0);
    EXPECT_EQ(reply.payload, request);
    // All 16 lines are expected; these are not thinned out like the warnings for refused requests.
    EXPECT_EQ(capture.Count("Key property not set", "S2S"), Offset::max_records);
}

}  // namespace

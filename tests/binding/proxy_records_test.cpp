// Consumed records on their way in: a received payload read by the event object into a sample
// (or refused with the reader's text), and the JSON traces of the values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "binding/proxy_event.h"
#include "binding/proxy_method.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic.h"
#include "interfaces/routebasedenergycontents/routebasedenergycontents.h"
#include "interfaces/smartchargingtariff/smartchargingtariff.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
using ara::log::LogLevel;
using Event = rk::com::cpp_binding::proxy::Event<Notify>;
namespace ser = rk::com::someip::serialization;

// These ids reappear as literal text in kIds and in the warning text of the powers-of-two test, so
// a change here has to be made in those places too.
const rk::com::cpp_binding::Service_info kInfo{ox::com::runtime::Service_id("svc"),
                                               ox::com::runtime::Instance_id("inst")};
// The middle of an incident object, without a leading or trailing comma. The expected texts put
// the "1_id" entry before it and "4_event_id" or "4_method_id" after it.
const std::string kIds =
    R"("2_service_id":{"1_id":"Service_id","string":"svc"},"3_instance_id":{"1_id":"Instance_id","2_string":"inst"})";

// The event object alone: no client port behind it.
Event make_event() { return Event(0, kInfo, nullptr); }

// Reports a failure unless there is exactly one text, yet still returns something, since ASSERT_EQ
// can't be used in a function that returns a value. With no text the result is an empty string,
// because front() on an empty vector is undefined.
std::string only(const std::vector<std::string>& texts) {
    EXPECT_EQ(texts.size(), 1U);
    return texts.empty() ? std::string() : texts.front();
}

// The number in front of a key is the data id plus one: elementId has data id 0 and prints as
// "1_...", costMultiplier has data id 14 and prints as "15_...". The keys sort as text, which puts
// "10_" ahead of "1_".
TEST(ProxyTraces, ValueRecordsListEveryMemberInKeyOrder) {
    ara::log::testing::LogCapture capture;
    auto event = make_event();
    Tariff t;
    t.elementId = 7;
    t.isActive = true;
    t.scale = 1.5F;
    t.costMultiplier = std::vector<std::int32_t>{-1, 2};
    // The largest 32-bit value shows the sign handling: the trace must print 4294967295, where a
    // signed conversion would print -1.
    t.currency = cs::datatypes::DT_ConsumedSample_tariffs_currency{0xFFFFFFFFU};
    event.event_updated(payload(serialized(Tariffs{t, Tariff{}})));
    const auto text = only(capture.Texts("CBND"));
    // Member 10 sorts before member 1; absent members are null; the enum is unsigned.
    EXPECT_EQ(
        text.find(R"({"1_incident":{"1_id":"Event_update_rx",)" + kIds +
                  R"(,"4_event_id":0},"2_data":{"1_vector":[{"10_1WireType":7,"10_2DataID":9,"10_3optional":null,)"),
        0U)
        << text;
    // Fragments are searched for one by one, so a failure names the member that is wrong instead
    // of showing two long texts that differ somewhere.
    for (const char* part :
         {R"("1_1WireType":2,"1_2DataID":0,"1_3optional":7,)", R"("2_1WireType":0,"2_2DataID":1,"2_3optional":true,)",
          R"("3_1WireType":2,"3_2DataID":2,"3_3optional":null,)", R"("4_3optional":4294967295,)",
          R"("6_3optional":1.5,)", R"("7_3optional":null,)",
          R"("15_1WireType":7,"15_2DataID":14,"15_3optional":[-1,2],)"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    // The second record: every member null, 17 of them.
    const auto second = text.substr(text.find("},{") + 2);
    // The text from the second record's brace to the end has no colons but those after its keys,
    // as null values and the closing brackets add none. Three keys for 17 members make 51.
    EXPECT_EQ(std::count(second.begin(), second.end(), ':'), 3 * 17 + 0) << second;

    // Without this the first trace would still be in the capture and only() would see two texts.
    capture.Clear();
    event.event_updated(payload(serialized(Tariffs{})));
    EXPECT_EQ(only(capture.Texts("CBND")),
              R"({"1_incident":{"1_id":"Event_update_rx",)" + kIds + R"(,"4_event_id":0},"2_data":{"1_vector":[]}})");
}

// A value that can't be dumped as JSON must cost only its trace. The exception's message is logged
// in place of the value, and the decoded sample is kept with its bytes unchanged.
TEST(ProxyTraces, InvalidUtf8GivesTheDumpErrorAndTheSampleIsStillStored) {
    ara::log::testing::LogCapture capture;
    auto event = make_event();
    Tariff t;
    // 0xC3 opens a two-byte UTF-8 sequence and needs a following byte from 0x80 to 0xBF. 0x28 is
    // outside that range, so the JSON dump rejects the string.
    t.text15 = std::string("\xC3\x28", 2);
    event.event_updated(payload(serialized(Tariffs{t})));
    const auto text = only(capture.Texts("CBND"));
    // With start position 0, rfind can match only at the very beginning, so this is a prefix
    // check.
    EXPECT_EQ(text.rfind("[json.exception.", 0), 0U) << text;
    EXPECT_NE(text.find("invalid UTF-8"), std::string::npos) << text;
    ASSERT_EQ(event.samples().size(), 1U);
    EXPECT_EQ(*event.samples()[0]->at(0).text15, std::string("\xC3\x28", 2));
}

// The capture's level is above debug, so no trace may appear, while end_index() moving to 1 shows
// that the sample was stored all the same.
TEST(ProxyTraces, DebugDisabledWritesNoValueTrace) {
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    auto event = make_event();
    event.event_updated(payload(serialized(Tariffs{tariff(1)})));
    EXPECT_TRUE(capture.Texts("CBND").empty());
    EXPECT_EQ(event.end_index(), 1);
}

TEST(ProxyEventUpdated, PayloadsGiveRecordsOrTheReadersText) {
    // A member starts with a two-byte tag: the top four bits are the wire type, the lower twelve
    // the data id. 0x2000 is wire type 2 with data id 0, followed by four value bytes, which makes
    // six bytes in all.
    const Bytes elementId = u32_member(0x2000, 5);
    const Bytes start = u32_member(0x2002, 9);
    // Tag 0x0001 is wire type 0 with data id 1, so a single value byte follows.
    const Bytes active = {0x00, 0x01, 0x01};
    // 0x2028 is wire type 2 with data id 40, which lies outside the record's own ids. The reader
    // can still step over it, because the wire type alone says that four bytes follow.
    const Bytes foreign40 = u32_member(0x2028, 0xAA);
    const auto id_is = [](std::uint32_t id) {
        // The id is captured by value, as the returned check runs after id_is has ended. ASSERT_EQ
        // leaves only this lambda, which is enough to keep v[0] off an empty vector.
        return [id](const Tariffs& v) {
            ASSERT_EQ(v.size(), 1U);
            EXPECT_EQ(*v[0].elementId, id);
        };
    };
    // A case gives its name, the payload, the reader's text or nullptr when the payload is
    // readable, and a check of the value. An own data id with the wrong wire type is an error,
    // whereas a foreign id is skipped. Of a bool byte only the lowest bit counts: 0x02 reads as
    // false, 0x03 as true. An array member of 6 bytes fails because its second 4-byte element
    // would cross the member's end.
    const std::vector<Payload_case<Notify>> cases = {
        {"empty payload", {}, ser::kReadBeyondEndText, nullptr},
        {"array length 0", {0, 0, 0, 0}, nullptr, [](const Tariffs& v) { EXPECT_TRUE(v.empty()); }},
        {"array past the payload", {0, 0, 0, 9, 0, 0, 0, 0}, ser::kInvalidEndPositionText, nullptr},
        {"bytes after the array", cat({array({record(elementId)}), {0xDE, 0xAD}}), nullptr, id_is(5)},
        {"record longer than its members",
         array({record(cat({elementId, {0x70, 0x10, 0, 0, 0, 1, 'x'}, {0xEE, 0xEE}})), record(u32_member(0x2000, 6))}),
         nullptr,
         [](const Tariffs& v) {
             // The first record ends with two spare bytes, 0xEE 0xEE. The reader has to go on from
             // the end given by the record's length, not from the last member it read, or the
             // second record would begin two bytes early.
             ASSERT_EQ(v.size(), 2U);
             EXPECT_EQ(*v[1].elementId, 6U);
         }},
        {"member past its record", cat({{0, 0, 0, 10}, {0, 0, 0, 3}, elementId}), ser::kRecordTooSmallText, nullptr},
        {"out of order: later members stay absent", array({record(cat({elementId, start, active}))}), nullptr,
         [](const Tariffs& v) {
             ASSERT_EQ(v.size(), 1U);
             // Members are matched in one forward pass. The ids arrive as 0, 2, 1, so by the time
             // id 1 appears its turn is over and isActive stays absent, without an error.
             EXPECT_TRUE(v[0].elementId && v[0].startTariffRelative && !v[0].isActive);
         }},
        {"foreign data id between own members", array({record(cat({elementId, foreign40, active}))}), nullptr,
         [](const Tariffs& v) {
             ASSERT_EQ(v.size(), 1U);
             // Checks presence before the value, since isActive is an optional and dereferencing
             // an empty one is undefined.
             EXPECT_TRUE(v[0].elementId && v[0].isActive && *v[0].isActive);
         }},
        {"bool sent as a 32-bit member", array({record(u32_member(0x2001, 1))}), ser::kInvalidWireTypeText, nullptr},
        {"string with wire type 5", array({record({0x50, 0x0F, 2, 'h', 'i'})}), nullptr,
         [](const Tariffs& v) {
             ASSERT_EQ(v.size(), 1U);
             // Wire type 5 has a one-byte length, here 2, where the wire type 7 members in this
             // table have a four-byte one. The string reader has to accept both.
             EXPECT_EQ(*v[0].text15, "hi");
         }},
        {"bool byte 0x02", array({record({0x00, 0x01, 0x02})}), nullptr,
         [](const Tariffs& v) { EXPECT_FALSE(*v.at(0).isActive); }},
        {"bool byte 0x03", array({record({0x00, 0x01, 0x03})}), nullptr,
         [](const Tariffs& v) { EXPECT_TRUE(*v.at(0).isActive); }},
        {"array member of 6 bytes", array({record({0x70, 0x06, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2})}),
         ser::kRecordTooSmallText, nullptr},
        {"full arrays and strings", serialized([] {
             // 192 elements of four bytes make 768 bytes an array, too many for a one-byte length.
             // text16 has the highest data id, so reading "end" back shows that the arrays before
             // it were consumed to the exact byte.
             Tariff t = tariff(1);
             t.duration = std::vector<std::uint32_t>(192, 7);
             t.costMultiplier = std::vector<std::int32_t>(192, -3);
             t.text16 = "end";
             return Tariffs{t};
         }()),
         nullptr,
         [](const Tariffs& v) {
             ASSERT_EQ(v.size(), 1U);
             EXPECT_EQ((*v[0].duration).size(), 192U);
             EXPECT_EQ((*v[0].costMultiplier).back(), -3);
             EXPECT_EQ(*v[0].text16, "end");
         }},
    };
    expect_payloads(cases, kInfo, kIds);
}

// The same reader rules on a record with just two 32-bit members, data ids 0 and 1.
TEST(ProxyEventUpdated, RangeOnRouteValuesPayloads) {
    using Field = nkt::services::routebasedenergycontents::RouteBasedEnergyContents::rangeOnRouteValues;
    using Values = Field::FieldType;
    const Bytes type1 = u32_member(0x2000, 1);
    const Bytes value300 = u32_member(0x2001, 300);
    // The first argument says only whether type is present, not what it holds. value is
    // dereferenced unchecked, so this helper suits only cases in which value was decoded.
    const auto one = [](bool type, std::uint32_t value) {
        return [=](const Values& v) {
            ASSERT_EQ(v.size(), 1U);
            EXPECT_EQ(v[0].type.has_value(), type);
            EXPECT_EQ(*v[0].value, value);
        };
    };
    // An array length of 0 gives no records, but a record length of 0 gives one record with both
    // members absent. In "record length below its members" the array length is 16, four for the
    // record's length field and twelve for two members. The record's length of 8 covers type1 and
    // only the tag of value300, so reading its value runs out of the record.
    const std::vector<Payload_case<Field::Notify>> cases = {
        {"array length 0", {0, 0, 0, 0}, nullptr, [](const Values& v) { EXPECT_TRUE(v.empty()); }},
        {"record length 0", array({record({})}), nullptr,
         [](const Values& v) {
             ASSERT_EQ(v.size(), 1U);
             EXPECT_FALSE(v[0].type || v[0].value);
         }},
        {"three bytes", {0, 0, 0}, ser::kReadBeyondEndText, nullptr},
        {"value before type", array({record(cat({value300, type1}))}), nullptr, one(false, 300)},
        {"unknown data id 9 between", array({record(cat({type1, u32_member(0x2009, 7), value300}))}), nullptr,
         one(true, 300)},
        {"value with wire type 1", array({record(cat({type1, {0x10, 0x01, 0, 1}}))}), ser::kInvalidWireTypeText,
         nullptr},
        {"record length below its members", cat({{0, 0, 0, 16, 0, 0, 0, 8}, type1, value300}), ser::kRecordTooSmallText,
         nullptr},
        {"record length above its members", array({record(cat({type1, value300, {0xEE, 0xEE}}))}), nullptr,
         one(true, 300)},
        {"array length 0xFFFFFFFF", cat({{0xFF, 0xFF, 0xFF, 0xFF}, record(type1)}), ser::kInvalidEndPositionText,
         nullptr},
        {"enumeration 0xFFFFFFFF", array({record(u32_member(0x2000, 0xFFFFFFFFU))}), nullptr,
         [](const Values& v) { EXPECT_EQ(static_cast<std::uint32_t>(*v.at(0).type), 0xFFFFFFFFU); }},
    };
    expect_payloads(cases, kInfo, kIds);
}

TEST(ProxyEventUpdated, ExpirationWarningPayloads) {
    using Field =
        nkt::services::functionenablingexpirationwarning::FunctionEnablingExpirationWarning::expirationWarning;
    using Warnings = Field::FieldType;
    // elementId is one byte here: tag 0x0000, then the value, three bytes in all. That is why wire
    // type 1 for data id 0 is refused below.
    const Bytes id5 = {0x00, 0x00, 5};
    const Bytes trigger7 = u32_member(0x2001, 7);
    const auto one = [](int id, std::uint32_t trigger) {
        return [=](const Warnings& v) {
            ASSERT_EQ(v.size(), 1U);
            // An expected id of -1 stands for an absent elementId, as in the case with reversed
            // tags.
            EXPECT_EQ(v[0].elementId ? *v[0].elementId : -1, id);
            EXPECT_EQ(static_cast<std::uint32_t>(*v[0].expirationWarningTrigger), trigger);
        };
    };
    // The unknown member with tag 0x5005 is skipped by its own length byte: two tag bytes, the
    // length 2 and two data bytes. "record length 2" leaves room for the tag of elementId but not
    // for its value byte.
    const std::vector<Payload_case<Field::Notify>> cases = {
        {"tags reversed", array({record(cat({trigger7, id5}))}), nullptr, one(-1, 7)},
        {"data id 5, wire type 5, skipped", array({record(cat({id5, {0x50, 0x05, 2, 0xAA, 0xBB}, trigger7}))}), nullptr,
         one(5, 7)},
        {"elementId with wire type 1", array({record({0x10, 0x00, 0, 5})}), ser::kInvalidWireTypeText, nullptr},
        {"record length 2", cat({{0, 0, 0, 7, 0, 0, 0, 2}, id5}), ser::kRecordTooSmallText, nullptr},
        {"bytes after the array", cat({array({record(cat({id5, trigger7}))}), {1, 2, 3}}), nullptr, one(5, 7)},
        {"enumeration 0xFFFFFFFF", array({record(cat({id5, u32_member(0x2001, 0xFFFFFFFFU)}))}), nullptr,
         one(5, 0xFFFFFFFFU)},
    };
    expect_payloads(cases, kInfo, kIds);
}

// The catalogue bounds a tariffDatas value at 16 records and 32768 bytes of array elements and
// text; the fullest value the client writes (one record, nine arrays of 192) is well inside.
TEST(ProxyEventUpdated, AValueBeyondItsFieldsBoundIsRefusedLikeAnUnreadableOne) {
    using Field = nkt::services::smartchargingtariff::SmartChargingTariff::tariffDatas;
    using Record = nkt::services::smartchargingtariff::datatypes::DT_tariffDatas_struct;
    using Values = Field::FieldType;
    // The counts in the cases below are worked out from these two bounds, so a change of either
    // stops the build here instead of leaving cases that no longer sit at the edge.
    static_assert(Record::max_records == 16 && Record::max_array_bytes == 32768);
    // Writes the array length, then n record lengths of zero. For n = 16 that is the number 64
    // followed by 64 zero bytes: the smallest payload that can hold so many records.
    const auto empty_records = [](std::size_t n) {
        Bytes out;
        put(out, 4 * n, 4);
        for (std::size_t i = 0; i < n; ++i) put(out, 0, 4);
        return out;
    };
    const auto records_are = [](std::size_t n) { return [n](const Values& v) { EXPECT_EQ(v.size(), n); }; };
    // duration is the only member set that counts towards the byte bound, at four bytes an
    // element. The accepted case with exactly 32768 bytes shows that elementId and the length
    // fields are not counted.
    const auto with_arrays = [](std::size_t elements) {
        Record r;
        r.elementId = 1U;
        r.duration = std::vector<std::uint32_t>(elements, 7);
        return r;
    };
    Record fullest = with_arrays(192);
    using Array = ox::com::optional<std::vector<std::uint32_t>> Record::*;
    // These seven and duration share one element type and can go through one member pointer.
    // costMultiplier has signed elements, so it is filled separately as the ninth array.
    for (const Array array : {&Record::startPower1, &Record::cost1, &Record::startPower2, &Record::cost2,
                              &Record::startPower3, &Record::cost3, &Record::powerLimit}) {
        fullest.*array = std::vector<std::uint32_t>(192, 9);
    }
    fullest.costMultiplier = std::vector<std::int32_t>(192, -3);
    // Nine arrays of 768 bytes and three texts of 64 give 6912 + 192 = 7104 bytes, well below
    // 32768.
    fullest.unmappedText14 = fullest.unmappedText15 = fullest.unmappedText16 = std::string(64, 't');
    // "4 bytes more" spreads its elements over two records, 8192 and 1, to show that the byte
    // bound applies to the whole value and not to a single record. The datagram case works out at
    // 16376 records.
    const std::vector<Payload_case<Field::Notify>> cases = {
        {"16 records", empty_records(16), nullptr, records_are(16)},
        {"17 records", empty_records(17), ser::detail::kTooManyRecordsText, nullptr},
        {"a 64 KB datagram of empty records", empty_records((65535 - 8 - 16 - 4) / 4), ser::detail::kTooManyRecordsText,
         nullptr},
        {"the fullest value the client writes", serialized(Values{fullest}), nullptr, records_are(1)},
        {"32768 bytes of array elements", serialized(Values{with_arrays(8192)}), nullptr, records_are(1)},
        {"4 bytes more", serialized(Values{with_arrays(8192), with_arrays(1)}), ser::detail::kTooManyArrayBytesText,
         nullptr},
        {"texts count too", serialized([&] {
             // 8000 elements take 32000 bytes and the text 769, together 32769, one byte over the
             // bound.
             Record r = with_arrays(8000);
             r.unmappedText16 = std::string(769, 'x');
             return Values{r};
         }()),
         ser::detail::kTooManyArrayBytesText, nullptr},
    };
    expect_payloads(cases, kInfo, kIds);
}

// The same bound on a Set's reply: oruGuardStates takes 32 records.
TEST(ProxySetReply, AReplyBeyondItsFieldsBoundEndsTheCallWithTheUnreadableReplyCode) {
    using Field = nkt::services::overtheairdiagnostic::OverTheAirDiagnostic::oruGuardStates;
    using Values = Field::FieldType;
    // 32 is the last count accepted and 33 the first refused.
    for (const std::size_t n : {32U, 33U}) {
        SCOPED_TRACE(n);
        ara::log::testing::LogCapture capture(LogLevel::kError);
        auto promise = std::make_shared<ox::com::Promise<Values>>();
        auto future = promise->get_future();
        // The handler is called directly, with no port or provider, so the reply's route from
        // bytes to future is tested on its own.
        rk::com::cpp_binding::proxy::detail::Set_reply_handler<Field::Set, Values> handler(
            rk::com::cpp_binding::logger(), promise, kInfo);
        handler(0, payload(serialized(Values(n))));
        // A wait of zero is enough, because the handler settles the promise before it returns.
        ASSERT_EQ(future.wait_for(std::chrono::milliseconds(0)), ox::com::Future_status::ready);
        if (n == 32U) {
            EXPECT_EQ(future.get().size(), 32U);
            EXPECT_TRUE(capture.Texts("CBND").empty());
            continue;
        }
        try {
            future.get();
            ADD_FAILURE() << "no error";
        } catch (const rk::com::Transport_exception& e) {
            // The caller sees 0x8A, while the trace below has error code 0: the trace reports the
            // code that came with the reply, not the one stored in the future.
            EXPECT_EQ(e.error_code(), 0x8A);
        }
        EXPECT_EQ(only(capture.Texts("CBND")), R"({"1_incident":{"1_id":"Method_call_deserializer_exception",)" + kIds +
                                                   R"(,"4_method_id":1,"5_error_code":0},"2_data":{"1_string":")" +
                                                   ser::detail::kTooManyRecordsText + R"("}})");
    }
}

// A flood of bad payloads leaves a handful of lines: each traced one with the incident's own
// keys, and a warning with the count so far.
TEST(ProxyEventUpdated, OtherSerializationTypeIsIgnoredAndBadPayloadsAreTracedAtPowersOfTwo) {
    ara::log::testing::LogCapture capture;
    auto event = make_event();
    // The second argument is a serialization type other than the default one. Such a payload is
    // dropped before decoding: no trace, no sample, and no part in the bad payload count, which
    // must be exactly 9 at the end.
    event.event_updated(payload(serialized(Tariffs{tariff(1)}), 1));
    EXPECT_EQ(event.end_index(), 0);
    EXPECT_TRUE(capture.Texts("CBND").empty());
    // Two bytes can't hold the four-byte array length. Nine payloads go one past the last power of
    // two, so the ninth has to be counted without being logged.
    for (int i = 0; i < 9; ++i) event.event_updated(payload({0, 0}));
    const auto texts = capture.Texts("CBND");
    ASSERT_EQ(texts.size(), 8U);  // bad payloads 1, 2, 4 and 8, each traced and warned of
    const std::string trace = R"({"1_incident":{"1_id":"Event_deserialize_exception",)" + kIds +
                              R"(,"4_event_id":0},"2_data":{"1_string":"Read beyond the end of the data buffer"}})";
    const char* const counts[] = {"1", "2", "4", "8"};
    for (std::size_t i = 0; i < 4; ++i) {
        // A trace sits at the even positions and its warning right after it. For i = 2 these are
        // texts 4 and 5, with a count of 4.
        EXPECT_EQ(texts[2 * i], trace);
        EXPECT_EQ(texts[2 * i + 1],
                  std::string("Undecodable samples dropped: service svc instance inst event 0 count ") + counts[i]);
    }
    EXPECT_EQ(capture.Count("Undecodable samples dropped", "CBND"), 4U);
    EXPECT_EQ(event.bad_payloads(), 9U);
    EXPECT_EQ(event.end_index(), 0);
}

// At most 100 samples are kept. Indexes go on counting and are not reused: after 101 samples the
// first is 1 and the end, which is one past the last, is 101.
TEST(ProxyEventUpdated, TheHundredAndFirstSampleDropsTheOldest) {
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    auto event = make_event();
    for (std::uint32_t i = 0; i < 101; ++i) event.event_updated(payload(serialized(Tariffs{tariff(i)})));
    const auto samples = event.samples();
    ASSERT_EQ(samples.size(), 100U);
    EXPECT_EQ(event.first_index(), 1);
    EXPECT_EQ(event.end_index(), 101);
    // The samples were numbered from 0, so a front id of 1 means that the oldest was dropped and
    // not the newest.
    EXPECT_EQ(*samples.front()->at(0).elementId, 1U);
    EXPECT_EQ(*samples.back()->at(0).elementId, 100U);
}

TEST(ProxyRecords, DefaultRecordIsSentEmptyAndTagListsMatchTheirMembers) {
    // A record without members still takes its own four-byte length of 0, so the array length is
    // 4. An empty array is only the length 0.
    EXPECT_EQ(serialized(Guards{Guard{}}), (Bytes{0, 0, 0, 4, 0, 0, 0, 0}));
    EXPECT_EQ(serialized(Guards{}), (Bytes{0, 0, 0, 0}));
    const auto tags = Guard::get_tlv_tags();
    // The tags come as a pair of begin and end pointers. The count is asserted because the next
    // lines index into the list.
    ASSERT_EQ(tags.second - tags.first, 3);
    EXPECT_EQ(tags.first[0].value(), 0x2000);
    EXPECT_EQ(tags.first[1].value(), 0x2001);
    // Wire type 1 marks the 16-bit member, in contrast to the two 32-bit ones before it.
    EXPECT_EQ(tags.first[2].value(), 0x1002);
    EXPECT_EQ(Tariff::get_tlv_tags().second - Tariff::get_tlv_tags().first, 17);
}

}  // namespace

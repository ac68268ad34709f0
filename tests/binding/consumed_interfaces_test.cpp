// The generated consumed interfaces against the in-process provider: every event of their proxies
// delivers its records, the JSON traces of these records, the reader on their tags, and the
// request bytes, method indexes and replies of their Set fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "binding/proxy_method.h"
#include "interfaces/chargingmanagementextendedsync/chargingmanagementextendedsync_proxy.h"
#include "interfaces/overtheairdiagnostic/overtheairdiagnostic_proxy.h"
#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
using ara::log::LogLevel;
namespace ser = rk::com::someip::serialization;
namespace cmes = nkt::services::chargingmanagementextendedsync;
namespace ota = nkt::services::overtheairdiagnostic;
namespace sct = nkt::services::smartchargingtariff;
using Cmes = cmes::ChargingManagementExtendedSync;
using Ota = ota::OverTheAirDiagnostic;
using Sct = sct::SmartChargingTariff;
using CmesProxy = cmes::proxy::ChargingManagementExtendedSyncProxy;
using OtaProxy = ota::proxy::OverTheAirDiagnosticProxy;
using SctProxy = sct::proxy::SmartChargingTariffProxy;
using Tariff_datas = Sct::tariffDatas::FieldType;

// Shared by the trace and payload tests, whose events are built directly, without a provider or a
// proxy. The two ids must stay equal to those spelled out in kRecordIds, or the expected traces no
// longer match.
const rk::com::cpp_binding::Service_info kRecordInfo{ox::com::runtime::Service_id("svc"),
                                                     ox::com::runtime::Instance_id("inst")};
// The part of a trace that names kRecordInfo's ids. The numbers in the keys fix their order in the
// output; the service's text is under "string" without a number, the instance's under "2_string".
const std::string kRecordIds =
    R"("2_service_id":{"1_id":"Service_id","string":"svc"},"3_instance_id":{"1_id":"Instance_id","2_string":"inst"})";

// A record with every member present, written from its tag list: a bool true, 16- and 32-bit
// members from the seed and the data id, arrays and strings eight bytes (two elements, eight
// characters).
template <typename Record>
Bytes full_record(std::uint8_t seed) {
    using W = ser::Structure_tag::Wire_type;
    Bytes members;
    // The tags form a half-open range in the record's own member order. Writing the members in
    // that order lets the bytes be compared directly with those of a record that was read and
    // serialized again.
    const auto tags = Record::get_tlv_tags();
    for (auto tag = tags.first; tag != tags.second; ++tag) {
        put(members, tag->value(), 2);
        // Seed and data id make the values tell members and records apart: with seed 1 a 16-bit
        // member of data id 4 is 0x0104, with seed 2 a 32-bit member of data id 3 is 0x00020003. A
        // bool must be 1, because any other byte would not come back the same after reading.
        switch (tag->wire_type()) {
            case W::bits8:
                members.push_back(1);
                break;
            case W::bits16:
                put(members, seed * 0x100U + tag->data_id(), 2);
                break;
            case W::bits32:
                put(members, seed * 0x10000U + tag->data_id(), 4);
                break;
            default:
                // Arrays and strings share this branch: a four-byte length of 8, then eight bytes.
                // Seed 1 gives the letters b to i, which are valid as text and also as the two
                // elements 0x62636465 and 0x66676869. A length that is no multiple of 4 would be
                // refused for an array.
                put(members, 8, 4);
                for (std::uint8_t i = 0; i < 8; ++i) members.push_back(static_cast<std::uint8_t>('a' + seed + i));
        }
    }
    return record(members);
}

// The trace of one received value on a fresh event object of E.
template <typename E>
std::string trace_of(const typename E::FieldType& value) {
    // The capture must exist before the event receives the value, otherwise its trace is missed.
    ara::log::testing::LogCapture capture;
    rk::com::cpp_binding::proxy::Event<E> event(E::event_id, kRecordInfo, nullptr);
    // The value is serialized and read back rather than handed over, so the trace shows what the
    // reader made of the bytes.
    event.event_updated(payload(serialized(value)));
    const auto texts = capture.Texts("CBND");
    EXPECT_EQ(texts.size(), 1U);
    EXPECT_EQ(event.end_index(), 1) << "the sample is stored whatever the trace";
    // The count above is a non-fatal check, so an empty list can reach this line; front() on it
    // would be undefined. The caller's comparison then fails on the empty string.
    return texts.empty() ? std::string() : texts.front();
}

// Offers Svc under `instance`, builds a proxy from the search's handle, subscribes the field and
// lets the provider notify `value` on `eventIndex`: the handler gets exactly those records, and
// the value's trace names the service and the event index.
template <typename Svc, typename P, typename F>
void expect_delivery(const std::string& instance, F P::*field, std::uint16_t eventIndex) {
    using Record = typename F::FieldType::value_type;
    SCOPED_TRACE(instance);
    // Two records with different seeds, so that a lost, doubled or swapped record changes the
    // bytes.
    const Bytes value = array({full_record<Record>(1), full_record<Record>(2)});
    ara::log::testing::LogCapture capture;
    auto provider = proxy_test::provider<Svc>(instance);
    provider->offer();
    {
        // Before the proxy, whose end waits for the handler that uses them.
        Calls calls;
        std::mutex mutex;
        std::vector<typename F::Sample> cached;
        // The provider has to be offered by now, since the handle comes from a search for its
        // instance.
        P proxy(find_handle<P>(instance));
        auto& f = proxy.*field;
        // The handler is set before the subscription and the notification, so the one notification
        // cannot arrive without a handler.
        f.set_receive_handler([&] {
            // update comes first: it brings the received samples into the cache that the next call
            // returns.
            f.update({});
            auto samples = f.get_cached_samples();
            {
                // Taken alone: no other lock while it is held.
                std::lock_guard<std::mutex> lock(mutex);
                cached = std::move(samples);
            }
            // Counted last, after the samples are stored and the mutex is free, so a successful
            // wait(1) below means that cached has been filled.
            calls.add();
        });
        f.subscribe(1, 1);
        provider->notify(eventIndex, value);
        EXPECT_TRUE(calls.wait(1));
        // Declared after the proxy, this lock is released before the proxy is destroyed. The other
        // way round, the proxy's end could wait for a handler that is itself waiting for the
        // mutex.
        std::lock_guard<std::mutex> lock(mutex);
        if (cached.size() == 1U) {
            EXPECT_EQ(cached[0]->size(), 2U);
            // Equal bytes prove that each member was read and kept, without a comparison member by
            // member.
            EXPECT_EQ(serialized(*cached[0]), value);
        } else {
            ADD_FAILURE() << cached.size() << " cached samples";
        }
    }
    provider->stop_offer();
    // The pattern runs from the start of the line to the opening of the first record, so it
    // matches just when service, instance and event index are all right. A count of 1 also rules
    // out a second trace of the same notification.
    EXPECT_EQ(
        capture.Count(
            std::string(R"({"1_incident":{"1_id":"Event_update_rx","2_service_id":{"1_id":"Service_id","string":")") +
                Svc::service_id + R"("},"3_instance_id":{"1_id":"Instance_id","2_string":")" + instance +
                R"("},"4_event_id":)" + std::to_string(eventIndex) + R"(},"2_data":{"1_vector":[{)",
            "CBND"),
        1U);
}

// Each call has an instance name of its own, so that the search and the trace count cannot meet
// another call's provider. The number in the name is the expected event index.
TEST(ConsumedInterfaces, EveryEventDeliversItsRecords) {
    expect_delivery<Cmes>("cmes-0", &CmesProxy::activeChargingProfiles, 0);
    expect_delivery<Cmes>("cmes-1", &CmesProxy::chargeModes, 1);
    expect_delivery<Cmes>("cmes-2", &CmesProxy::estimatedTimesAndInfos, 2);
    expect_delivery<Cmes>("cmes-3", &CmesProxy::nextChargingTimers, 3);
    expect_delivery<Cmes>("cmes-4", &CmesProxy::preferredChargingTimes, 4);
    expect_delivery<Ota>("ota-0", &OtaProxy::functionStates, 0);
    expect_delivery<Ota>("ota-1", &OtaProxy::otaFunctionConditions, 1);
    expect_delivery<Sct>("sct-0", &SctProxy::tariffDatas, 0);
}

// The keys are sorted as text. A member's number is its data id plus 1, followed by a sub-key for
// wire type, data id and value; "10_" comes before "1_" because the character 0 sorts before the
// underscore.
TEST(ConsumedInterfaces, RecordTracesListEveryMemberInKeyOrder) {
    const std::string head = R"({"1_incident":{"1_id":"Event_update_rx",)" + kRecordIds;
    {
        cmes::datatypes::DT_preferredChargingTimes_struct r;
        r.elementId = 7;
        r.isActivated = true;
        // Absent members are listed with null rather than left out, so the trace has all six
        // members although two are set.
        EXPECT_EQ(
            trace_of<Cmes::preferredChargingTimes::Notify>({r}),
            head +
                R"(,"4_event_id":4},"2_data":{"1_vector":[{)"
                R"("1_1WireType":2,"1_2DataID":0,"1_3optional":7,"2_1WireType":0,"2_2DataID":1,"2_3optional":true,)"
                R"("3_1WireType":2,"3_2DataID":2,"3_3optional":null,"4_1WireType":2,"4_2DataID":3,"4_3optional":null,)"
                R"("5_1WireType":2,"5_2DataID":4,"5_3optional":null,"6_1WireType":2,"6_2DataID":5,"6_3optional":null}]}})");
    }
    {
        // Members 10 to 17 sort first; an absent array is null, a present one a signed array; a
        // non-ASCII string is written as it is.
        sct::datatypes::DT_tariffDatas_struct r;
        r.elementId = 1;
        // The largest 32-bit value must appear as 4294967295; a signed conversion on the way would
        // print -1.
        r.startTariffRelative = 0xFFFFFFFFU;
        r.costMultiplier = std::vector<std::int32_t>{-3, 3};
        // These three bytes are the UTF-8 form of the euro sign, which the expected text contains
        // unescaped.
        r.unmappedText14 = "\xE2\x82\xAC";
        EXPECT_EQ(trace_of<Sct::tariffDatas::Notify>({r}),
                  head + R"(,"4_event_id":0},"2_data":{"1_vector":[{)"
                         R"("10_1WireType":7,"10_2DataID":9,"10_3optional":null,)"
                         R"("11_1WireType":7,"11_2DataID":10,"11_3optional":null,)"
                         R"("12_1WireType":7,"12_2DataID":11,"12_3optional":null,)"
                         R"("13_1WireType":7,"13_2DataID":12,"13_3optional":null,)"
                         R"("14_1WireType":7,"14_2DataID":13,"14_3optional":[-3,3],)"
                         R"("15_1WireType":7,"15_2DataID":14,"15_3optional":"€",)"
                         R"("16_1WireType":7,"16_2DataID":15,"16_3optional":null,)"
                         R"("17_1WireType":7,"17_2DataID":16,"17_3optional":null,)"
                         R"("1_1WireType":2,"1_2DataID":0,"1_3optional":1,)"
                         R"("2_1WireType":2,"2_2DataID":1,"2_3optional":4294967295,)"
                         R"("3_1WireType":2,"3_2DataID":2,"3_3optional":null,)"
                         R"("4_1WireType":2,"4_2DataID":3,"4_3optional":null,)"
                         R"("5_1WireType":2,"5_2DataID":4,"5_3optional":null,)"
                         R"("6_1WireType":7,"6_2DataID":5,"6_3optional":null,)"
                         R"("7_1WireType":7,"7_2DataID":6,"7_3optional":null,)"
                         R"("8_1WireType":7,"8_2DataID":7,"8_3optional":null,)"
                         R"("9_1WireType":7,"9_2DataID":8,"9_3optional":null}]}})");
    }
    {
        // An enumeration of all bits set is unsigned; a float shows its value; a default record
        // (and the 16-bit member's wire type 1) next to it.
        ota::datatypes::DT_otaFunctionConditions_struct r;
        r.functionIdentifier =
            ota::datatypes::DT_OverTheAirDiagnostic_otaFunctionConditions_functionIdentifier{0xFFFFFFFFU};
        r.unmappedValue2 = 9;
        // 1.5 is exact in binary, so float and printed text agree without rounding digits.
        r.currentConsumption = 1.5F;
        EXPECT_EQ(
            trace_of<Ota::otaFunctionConditions::Notify>({r}),
            head +
                R"(,"4_event_id":1},"2_data":{"1_vector":[{)"
                R"("1_1WireType":2,"1_2DataID":0,"1_3optional":4294967295,"2_1WireType":2,"2_2DataID":1,"2_3optional":null,)"
                R"("3_1WireType":2,"3_2DataID":2,"3_3optional":9,"4_1WireType":2,"4_2DataID":3,"4_3optional":1.5,)"
                R"("5_1WireType":2,"5_2DataID":4,"5_3optional":null}]}})");
        // A record with nothing set still lists its five members, each with null.
        EXPECT_EQ(
            trace_of<Ota::functionStates::Notify>({ota::datatypes::DT_functionStates_struct{}}),
            head +
                R"(,"4_event_id":0},"2_data":{"1_vector":[{)"
                R"("1_1WireType":2,"1_2DataID":0,"1_3optional":null,"2_1WireType":2,"2_2DataID":1,"2_3optional":null,)"
                R"("3_1WireType":2,"3_2DataID":2,"3_3optional":null,"4_1WireType":2,"4_2DataID":3,"4_3optional":null,)"
                R"("5_1WireType":1,"5_2DataID":4,"5_3optional":null}]}})");
    }
    {
        // A string that is not UTF-8: the trace is the dump's error; the sample is still stored.
        sct::datatypes::DT_tariffDatas_struct r;
        // The byte 0xFF cannot occur in UTF-8, so the JSON library refuses to write the string.
        r.unmappedText16 = std::string("\xFF", 1);
        const auto text = trace_of<Sct::tariffDatas::Notify>({r});
        // rfind with position 0 tests for a prefix: it finds the text at the very start or not at
        // all. trace_of has already checked that the sample was stored.
        EXPECT_EQ(text.rfind("[json.exception.", 0), 0U) << text;
        EXPECT_NE(text.find("invalid UTF-8"), std::string::npos) << text;
    }
}

TEST(ConsumedInterfaces, PayloadsOfTheseRecordsGiveRecordsOrTheReadersText) {
    using Profiles = Cmes::activeChargingProfiles::FieldType;
    // A tag holds the wire type above the twelve bits of the data id: 0x2000 is wire type 2 with
    // data id 0, 0x2003 the same type with data id 3, and 0x0001 a one-byte member with data id 1.
    const Bytes elementId = u32_member(0x2000, 5);
    const Bytes targetSoc = u32_member(0x2003, 80);
    const Bytes ownCurrent = {0x00, 0x01, 0x01};
    expect_payloads<Cmes::activeChargingProfiles::Notify>(
        {
            {"a later member before an earlier one", array({record(cat({elementId, targetSoc, ownCurrent}))}), nullptr,
             [](const Profiles& v) {
                 ASSERT_EQ(v.size(), 1U);
                 EXPECT_EQ(*v[0].elementId, 5U);
                 EXPECT_EQ(*v[0].targetSoc, 80U);
                 // Data id 1 follows data id 3 in these bytes. The reader does not go back for it,
                 // so the member stays absent and no error is raised.
                 EXPECT_FALSE(v[0].isOwnCurrentUsed);
                 EXPECT_FALSE(v[0].isSmartChargingUsed);
             }},
            {"foreign data id 40 between own members",
             array({record(cat({elementId, u32_member(0x2028, 1), ownCurrent}))}), nullptr,
             [](const Profiles& v) {
                 ASSERT_EQ(v.size(), 1U);
                 EXPECT_EQ(*v[0].elementId, 5U);
                 // The unknown data id 40 is stepped over by the length its wire type gives, and
                 // reading goes on with the member behind it.
                 EXPECT_TRUE(*v[0].isOwnCurrentUsed);
             }},
            {"a 32-bit tag where the bool is expected", array({record(cat({elementId, u32_member(0x2001, 1)}))}),
             ser::kInvalidWireTypeText, nullptr},
            {"bool bytes 0x02 and 0x03", array({record({0x00, 0x02, 0x02, 0x00, 0x0A, 0x03})}), nullptr,
             [](const Profiles& v) {
                 ASSERT_EQ(v.size(), 1U);
                 // The byte 0x02 reads as false although it is not zero, and 0x03 as true: the
                 // lowest bit decides.
                 EXPECT_FALSE(*v[0].isSmartChargingUsed);
                 EXPECT_TRUE(*v[0].generalAvailableImmediateCharging);
             }},
        },
        kRecordInfo, kRecordIds);
    // Wire type 5 has a one-byte length, wire type 7 a four-byte one; 0x500E is thus data id 14
    // with a short length, although the sender's own tags use type 7. The array of 6 bytes has
    // room for one 32-bit element and leaves 2 bytes over, while the last array claims 8 bytes
    // where 4 follow. The two cases give different error texts.
    expect_payloads<Sct::tariffDatas::Notify>(
        {
            {"a string with a 1-byte length field", array({record({0x50, 0x0E, 3, 'a', 'b', 'c', 0x50, 0x10, 0})}),
             nullptr,
             [](const Tariff_datas& v) {
                 ASSERT_EQ(v.size(), 1U);
                 EXPECT_EQ(*v[0].unmappedText14, "abc");
                 EXPECT_FALSE(v[0].unmappedText15);
                 // A length of 0 gives a present, empty string, in contrast to data id 15 above,
                 // which is not in the bytes and stays absent.
                 EXPECT_EQ(*v[0].unmappedText16, "");
             }},
            {"an array of 6 bytes", array({record({0x70, 0x05, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 2})}),
             ser::kRecordTooSmallText, nullptr},
            {"an array past the payload", array({record({0x70, 0x0D, 0, 0, 0, 8, 0xFF, 0xFF, 0xFF, 0xFD})}),
             ser::kInvalidEndPositionText, nullptr},
            {"a record of no member", array({record({})}), nullptr,
             [](const Tariff_datas& v) {
                 // A record of length 0 is still one record, with all its members absent.
                 ASSERT_EQ(v.size(), 1U);
                 EXPECT_FALSE(v[0].elementId || v[0].duration || v[0].unmappedText14);
             }},
        },
        kRecordInfo, kRecordIds);
}

// A tariff value as the sender fills it: the nine arrays of 192 elements and the three texts.
sct::datatypes::DT_tariffDatas_struct full_tariff(std::uint32_t id) {
    sct::datatypes::DT_tariffDatas_struct r;
    r.elementId = id;
    r.startTariffRelative = 0;
    r.endTariffRelative = 0xFFFFFFFFU;
    r.currency = 978;
    r.lastSlot = 191;
    // Pointers to the members let one loop fill the eight unsigned arrays. costMultiplier has
    // signed elements and therefore cannot be in this list.
    for (auto* member :
         {&r.duration, &r.startPower1, &r.cost1, &r.startPower2, &r.cost2, &r.startPower3, &r.cost3, &r.powerLimit}) {
        std::vector<std::uint32_t> values(192);
        // Each element tells its record and its place: id 100 gives 100000 for the first and
        // 100191 for the last.
        for (std::uint32_t i = 0; i < 192; ++i) values[i] = id * 1000U + i;
        *member = values;
    }
    r.costMultiplier = std::vector<std::int32_t>(192, -3);
    r.unmappedText14 = "a";
    // 300 characters do not fit a length field of one byte, whose limit is 255.
    r.unmappedText15 = std::string(300, 'b');
    // Present but empty, which must survive the round trip and not turn into an absent member.
    r.unmappedText16 = "";
    return r;
}

TEST(ConsumedInterfaces, FullTariffValuesAreReadWholeAndTheNewestHundredAreKept) {
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    rk::com::cpp_binding::proxy::Event<Sct::tariffDatas::Notify> event(0, kRecordInfo, nullptr);
    // One value more than the event keeps, each with its index as id, so the survivors show which
    // one was dropped.
    for (std::uint32_t i = 0; i < 101; ++i) event.event_updated(payload(serialized(Tariff_datas{full_tariff(i)})));
    const auto samples = event.samples();
    ASSERT_EQ(samples.size(), 100U);
    // The indexes keep counting when samples are dropped: the range from 1 up to but not including
    // 101 holds the 100 samples, and index 0 has gone.
    EXPECT_EQ(event.first_index(), 1);
    EXPECT_EQ(event.end_index(), 101);
    EXPECT_EQ(*samples.front()->at(0).elementId, 1U);
    const auto& newest = samples.back()->at(0);
    // Comparing the serialized forms covers the whole record; the checks below then name single
    // members, which makes a failure easier to place.
    EXPECT_EQ(serialized(Tariff_datas{newest}), serialized(Tariff_datas{full_tariff(100)}));
    EXPECT_EQ((*newest.powerLimit).size(), 192U);
    EXPECT_EQ((*newest.powerLimit).back(), 100191U);
    EXPECT_EQ((*newest.costMultiplier).front(), -3);
    EXPECT_EQ((*newest.unmappedText15).size(), 300U);
    EXPECT_TRUE(newest.unmappedText16 && (*newest.unmappedText16).empty());
}

// Sets `value` through the field: the request has exactly `request`'s bytes and the field's
// method index, the echoed reply comes back as the same records, and a reply code 0x82 becomes
// the transport error traced under the same index.
template <typename Svc, typename P, typename F>
void expect_set(const std::string& instance, F P::*field, std::uint16_t methodIndex, const typename F::FieldType& value,
                const Bytes& request) {
    SCOPED_TRACE(instance);
    ara::log::testing::LogCapture capture;
    auto provider = proxy_test::provider<Svc>(instance);
    provider->offer();
    {
        P proxy(find_handle<P>(instance));
        // The provider answers with the request's own bytes until another answer is set further
        // down.
        auto echoed = (proxy.*field).Set(value);
        // The bounded wait keeps a lost reply from blocking the test in get(). ASSERT leaves the
        // function here, as get() below would otherwise wait without limit.
        ASSERT_EQ(echoed.wait_for(10s), ox::com::Future_status::ready);
        EXPECT_EQ(serialized(echoed.get()), request);
        // Taken before the second Set, so exactly one call is expected.
        const auto calls = provider->calls();
        ASSERT_EQ(calls.size(), 1U);
        EXPECT_EQ(calls[0].method_index, methodIndex);
        EXPECT_EQ(calls[0].request, request);
        // Shared by the request, reply and error patterns. Each pattern adds the character that
        // follows the number, so index 2 cannot match a longer number such as 20.
        const std::string index = R"("4_method_id":)" + std::to_string(methodIndex);
        EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_request_tx",)", "CBND"), 1U);
        // The request's trace closes the incident right after the method index, whereas the
        // reply's has an error code of 0 in between; this is what tells the two lines apart.
        EXPECT_EQ(capture.Count(index + R"(},"2_data":{"1_vector":[{)", "CBND"), 1U);
        EXPECT_EQ(capture.Count(index + R"(,"5_error_code":0},"2_data":{"1_vector":[{)", "CBND"), 1U);

        rk::com::transport::In_process_provider::Answer timeout;
        timeout.kind = rk::com::transport::In_process_provider::Answer::Kind::fixed;
        timeout.code = 0x82;
        // Set for this method after the good call, so the same proxy and field first see a reply
        // and then an error.
        provider->set_answer(methodIndex, timeout);
        auto failed = (proxy.*field).Set(value);
        // A failed call also makes the future ready; the error does not show until get() throws
        // it.
        ASSERT_EQ(failed.wait_for(10s), ox::com::Future_status::ready);
        try {
            failed.get();
            // Reached when get() returns normally, which would mean that the error was swallowed.
            // An exception of another type passes the handler and fails the test too.
            ADD_FAILURE() << "no error";
        } catch (const rk::com::Transport_exception& e) {
            EXPECT_EQ(e.error_code(), 0x82);
        }
        EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_request_err",)", "CBND"), 1U);
        // The trace prints the code in decimal, so 0x82 appears as 130, and its data is a text
        // instead of the records.
        EXPECT_EQ(capture.Count(index + R"(,"5_error_code":130},"2_data":{"1_string":)", "CBND"), 1U);
    }
    // The block above has ended the proxy first, so the offer is withdrawn with no user left.
    provider->stop_offer();
}

// Method indexes are not event indexes: chargeModes is event 1 but method 2,
// estimatedTimesAndInfos event 2 but method 4. The expected bytes are written out by hand, so they
// check the serializer independently of the reader.
TEST(ConsumedInterfaces, SetFieldsSendTheirRecordsUnderTheirMethodIndexes) {
    {
        cmes::datatypes::DT_chargeModes_struct r;
        r.elementId = 1;
        r.chargeBcamThreshold = 0x55;
        r.isBcamActivated = true;
        // A false flag is set and must be sent as a 0 byte; leaving it unset would drop its three
        // bytes from the request. The lengths add up as 3 members of 6 bytes plus 9 flags of 3
        // bytes, 45, and 49 with the record's own length field.
        r.isBcamResetActivated = false;
        r.actualAvailableImmediateCharging = true;
        r.actualAvailableTimerCharging = false;
        r.actualAvailableTimerChargingClimatization = true;
        r.actualAvailablePreferredChargingTimes = false;
        r.actualAvailableOnlyOwnCurrent = true;
        r.actualAvailableImmediateDischarging = false;
        r.actualAvailableHomeStorageCharging = true;
        r.setCustomerChargeModeSelection =
            cmes::datatypes::DT_ChargingManagementExtendedSync_chargeModes_setCustomerChargeModeSelection{3};
        // clang-format off
        expect_set<Cmes>("set-cmes-2", &CmesProxy::chargeModes, 2, {r}, {
            0, 0, 0, 49, 0, 0, 0, 45,
            0x20, 0x00, 0, 0, 0, 1,  0x20, 0x01, 0, 0, 0, 0x55,
            0x00, 0x02, 1,  0x00, 0x03, 0,  0x00, 0x04, 1,  0x00, 0x05, 0,  0x00, 0x06, 1,
            0x00, 0x07, 0,  0x00, 0x08, 1,  0x00, 0x09, 0,  0x00, 0x0A, 1,
            0x20, 0x0B, 0, 0, 0, 3});
        // clang-format on
    }
    {
        // The finish day is absent and not sent.
        cmes::datatypes::DT_estimatedTimesAndInfos_struct r;
        // The tag with data id 11 is missing from the expected bytes, which go from 0x200A
        // straight to 0x200C. Eleven 32-bit members of 6 bytes and three flags of 3 bytes make 75,
        // and 79 with the length field.
        r.elementId = 1;
        r.isExternalServiceAvailable = true;
        r.isEstimatedStartTimeRelevant = false;
        r.estimatedStartTimeYear = 2026;
        r.estimatedStartTimeMonth = 12;
        r.estimatedStartTimeDay = 15;
        r.estimatedStartTimeHour = 21;
        r.estimatedStartTimeMinute = 58;
        r.isEstimatedFinishTimeRelevant = true;
        r.estimatedFinishTimeYear = 4095;
        r.estimatedFinishTimeMonth = 15;
        r.estimatedFinishTimeHour = 31;
        r.estimatedFinishTimeMinute = 63;
        r.targetReachable =
            cmes::datatypes::DT_ChargingManagementExtendedSync_estimatedTimesAndInfos_targetReachable{2};
        // clang-format off
        expect_set<Cmes>("set-cmes-4", &CmesProxy::estimatedTimesAndInfos, 4, {r}, {
            0, 0, 0, 79, 0, 0, 0, 75,
            0x20, 0x00, 0, 0, 0, 1,  0x00, 0x01, 1,  0x00, 0x02, 0,
            0x20, 0x03, 0, 0, 0x07, 0xEA,  0x20, 0x04, 0, 0, 0, 12,  0x20, 0x05, 0, 0, 0, 15,
            0x20, 0x06, 0, 0, 0, 21,  0x20, 0x07, 0, 0, 0, 58,  0x00, 0x08, 1,
            0x20, 0x09, 0, 0, 0x0F, 0xFF,  0x20, 0x0A, 0, 0, 0, 15,
            0x20, 0x0C, 0, 0, 0, 31,  0x20, 0x0D, 0, 0, 0, 63,  0x20, 0x0E, 0, 0, 0, 2});
        // clang-format on
    }
    {
        using Guard_type = ota::datatypes::DT_OverTheAirDiagnostic_oruGuardStates_guardType;
        using State = ota::datatypes::DT_OverTheAirDiagnostic_oruGuardStates_state;
        ota::datatypes::DT_oruGuardStates_struct first;
        // The value 0 is sent like any other, because presence decides and not the value.
        first.guardType = Guard_type{0};
        first.state = State{2};
        // Info is a 16-bit member: its tag is 0x1002 and its value takes two bytes, high byte
        // first. Each record is thus 6 + 6 + 4 = 16 bytes, and the two with their length fields
        // make 40.
        first.info = 0x1234;
        ota::datatypes::DT_oruGuardStates_struct second;
        second.guardType = Guard_type{1};
        second.state = State{0};
        second.info = 0xFFFF;
        // clang-format off
        expect_set<Ota>("set-ota-1", &OtaProxy::oruGuardStates, 1, {first, second}, {
            0, 0, 0, 40,
            0, 0, 0, 16,  0x20, 0x00, 0, 0, 0, 0,  0x20, 0x01, 0, 0, 0, 2,  0x10, 0x02, 0x12, 0x34,
            0, 0, 0, 16,  0x20, 0x00, 0, 0, 0, 1,  0x20, 0x01, 0, 0, 0, 0,  0x10, 0x02, 0xFF, 0xFF});
        // clang-format on
    }
}

}  // namespace

// FunctionEnablingExpirationWarning through its generated proxy, against the in-process
// provider: the expirationWarning notification and its trace, and the Set of
// expirationWarningConfirmation on the wire. The confirmation also has an event, which nothing
// subscribes.
#include <gtest/gtest.h>

#include <memory>

#include "ara/log/testing.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
namespace feew = nkt::services::functionenablingexpirationwarning;
namespace feew_dt = feew::datatypes;
using Feew = feew::FunctionEnablingExpirationWarning;
using FeewProxy = feew::proxy::FunctionEnablingExpirationWarningProxy;
using FeewOffered = Offered_instance<Feew, FeewProxy>;
using Warnings = Feew::expirationWarning::FieldType;
using Confirmations = Feew::expirationWarningConfirmation::FieldType;

// Builds the service and instance members that the trace records below share. It has no enclosing
// braces and no trailing comma, so callers splice it between the incident's `1_id` and its `4_`
// member. The instance name goes in unescaped, so pass one that needs no JSON escaping.
std::string feew_ids(const std::string& instance) {
    return R"("2_service_id":{"1_id":"Service_id","string":"nkt::services::functionenablingexpirationwarning::)"
           R"(FunctionEnablingExpirationWarning"},"3_instance_id":{"1_id":"Instance_id","2_string":")" +
           instance + R"("})";
}

// Makes a field value of one record with both members set, so neither is left out on the wire nor
// traced as null.
Warnings warning(std::uint8_t id, std::uint32_t trigger) {
    feew_dt::DT_expirationWarning_struct w;
    w.elementId = id;
    w.expirationWarningTrigger =
        feew_dt::DT_FunctionEnablingExpirationWarning_expirationWarning_expirationWarningTrigger{trigger};
    return {w};
}

Confirmations confirmation(std::uint8_t id, std::uint32_t state) {
    feew_dt::DT_expirationWarningConfirmation_struct c;
    c.elementId = id;
    c.expirationWarningState =
        feew_dt::DT_FunctionEnablingExpirationWarning_expirationWarningConfirmation_expirationWarningState{state};
    return {c};
}

TEST(FunctionEnablingExpirationWarning, ExpirationWarningOnTheWireAndInItsTrace) {
    const Bytes bytes = serialized(warning(1, 1));
    // An outer length of 13 covers one record: its own 4-byte length field plus 9 bytes of
    // content. Those 9 are tag 0x0000 with a 1-byte id (2 + 1) and tag 0x2001 with a 4-byte
    // trigger (2 + 4). The tag's upper digit is the wire type and its low end the data id, so
    // 0x2001 shows up in the trace as WireType 2, DataID 1.
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0x0D, 0, 0, 0, 0x09, 0x00, 0x00, 1, 0x20, 0x01, 0, 0, 0, 1}));
    ara::log::testing::LogCapture capture;
    Calls calls;
    FeewOffered a("feew-warning");
    auto& field = a.proxy->expirationWarning;
    subscribe_updating(field, calls);
    a.provider->notify(0, bytes);
    // The cache and the log are read only once the update has been counted; a timeout ends the
    // test here, before `cached[0]` is touched.
    ASSERT_TRUE(calls.wait(1));
    const auto cached = field.get_cached_samples();
    ASSERT_EQ(cached.size(), 1U);
    EXPECT_EQ(serialized(*cached[0]), bytes);
    // Left open after the first member, so that both expected records below can append their own
    // trigger value.
    const std::string rx = R"({"1_incident":{"1_id":"Event_update_rx",)" + feew_ids("feew-warning") +
                           R"(,"4_event_id":0},"2_data":{"1_vector":[{"1_1WireType":0,"1_2DataID":0,"1_3optional":1,)";
    EXPECT_EQ(capture.Count(rx + R"("2_1WireType":2,"2_2DataID":1,"2_3optional":1}]}})", "CBND"), 1U);

    // Any 32-bit trigger is kept, traced as its unsigned value and sent back unchanged.
    const Bytes top = serialized(warning(1, 0xFFFFFFFFU));
    EXPECT_EQ(Bytes(top.end() - 4, top.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    a.provider->notify(0, top);
    ASSERT_TRUE(calls.wait(2));
    // Index 0 now gives the second value, no longer the one checked above.
    EXPECT_EQ(serialized(*field.get_cached_samples().at(0)), top);
    EXPECT_EQ(capture.Count(rx + R"("2_1WireType":2,"2_2DataID":1,"2_3optional":4294967295}]}})", "CBND"), 1U);

    // Another serialisation format: nothing stored, nothing traced.
    capture.Clear();
    // The payload is handed straight to the event, past the provider, so there is no delivery to
    // wait for. The end index stays at 2, one for each of the two accepted notifications.
    auto& event = field.get_impl().notify.get_event();
    event.event_updated(payload(bytes, 1));
    EXPECT_EQ(event.end_index(), 2);
    EXPECT_TRUE(capture.Texts("CBND").empty());
}

TEST(FunctionEnablingExpirationWarning, BothEventsExistAndOnlyTheWarningIsSubscribed) {
    FeewOffered a("feew-events");
    auto& warnings = a.proxy->expirationWarning.get_impl().notify.get_event();
    auto& confirmations = a.proxy->expirationWarningConfirmation.get_impl().notify.get_event();
    // These indices are the numbers by which the provider's `notify` and `subscribers` address the
    // events.
    EXPECT_EQ(warnings.get_index(), 0);
    EXPECT_EQ(confirmations.get_index(), 1);
    a.proxy->expirationWarning.subscribe(1, 1);
    ASSERT_TRUE(Eventually([&] { return a.provider->subscribers(0) == 1U; }));
    EXPECT_EQ(a.provider->subscribers(1), 0U);
    using Entry = rk::com::cpp_binding::proxy::Event_impl<Feew::expirationWarningConfirmation::Notify>;
    // The reference into the instance map is held across the proxy's destruction: the entry itself
    // has to remain, and only the event inside it may go.
    auto& entry = Entry::m_event_instances.at(ox::com::runtime::Instance_id("feew-events"));
    EXPECT_TRUE(entry.has_event());
    a.proxy.reset();
    EXPECT_FALSE(entry.has_event()) << "the unsubscribed event goes with its only proxy";
}

TEST(FunctionEnablingExpirationWarning, TheConfirmationSetIsMethodTwoOnTheWire) {
    ara::log::testing::LogCapture capture;
    FeewOffered a("feew-set");
    auto future = a.proxy->expirationWarningConfirmation.Set(confirmation(1, 2));
    // The bounded wait makes a lost reply fail the test here instead of blocking forever in `get`.
    ASSERT_EQ(future.wait_for(10s), ox::com::Future_status::ready);
    EXPECT_EQ(serialized(future.get()), serialized(confirmation(1, 2))) << "the provider echoes the request";
    const auto calls = a.provider->calls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].method_index, 2);
    // Same layout as the warning's 17 bytes, with the state 2 as the last byte.
    EXPECT_EQ(calls[0].request, (Bytes{0, 0, 0, 0x0D, 0, 0, 0, 0x09, 0x00, 0x00, 1, 0x20, 0x01, 0, 0, 0, 2}));
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_request_tx",)" + feew_ids("feew-set") +
                                R"(,"4_method_id":2},"2_data":{"1_vector":[{"1_1WireType":0,"1_2DataID":0,)"
                                R"("1_3optional":1,"2_1WireType":2,"2_2DataID":1,"2_3optional":2}]}})",
                            "CBND"),
              1U);
}

}  // namespace

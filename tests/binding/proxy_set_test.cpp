// Remote field Set calls through a proxy, against the in-process provider: the request, the
// reply codes, the time-limited wait, cancellation, and the calls that the runtime ends.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "ara/log/testing.h"
#include "binding/proxy_method.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"
#include "tests/binding/proxy_test_support.h"

namespace {

using namespace proxy_test;
using ara::log::LogLevel;
using ox::com::Future_status;
using rk::com::cpp_binding::proxy::Client_port;

// Offers a provider and holds a proxy connected to it. The provider is offered first, so that
// there is an instance for find_handle to find.
struct OfferedSetter {
    explicit OfferedSetter(const std::string& instance) : provider(proxy_test::provider(instance)) {
        provider->offer();
        proxy = std::make_unique<Proxy>(find_handle(instance));
    }
    ~OfferedSetter() {
        // The proxy goes before the offer is withdrawn. In the other order, calls still open would
        // end as "not available" instead of with the code for a proxy that is gone. A test may
        // have reset the proxy already, which makes this line a no-op.
        proxy.reset();
        provider->stop_offer();
    }
    std::shared_ptr<rk::com::transport::In_process_provider> provider;
    std::unique_ptr<Proxy> proxy;
};

Guard guard(std::uint32_t type, std::uint32_t state, std::uint16_t info) {
    Guard g;
    g.guardType = cs::datatypes::DT_ConsumedSample_guards_guardType{type};
    g.state = cs::datatypes::DT_ConsumedSample_guards_state{state};
    g.info = info;
    return g;
}

// The exception a future holds, as "type code".
template <typename T>
std::string failure_of(ox::com::Future<T>& future) {
    // get() uses up the future, so this can be called once for a future, and it blocks if the
    // outcome isn't there yet. Callers therefore wait first. Codes are printed in decimal: 0x8A
    // becomes "transport 138".
    try {
        future.get();
    } catch (const rk::com::Transport_exception& e) {
        return "transport " + std::to_string(e.error_code());
    } catch (const rk::com::Service_not_available_exception&) {
        // The general handler follows the two specific ones, so it gets only what they leave.
        return "not available";
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
    return "value";
}

TEST(ProxySet, RequestBytesAndMethodIndexes) {
    OfferedSetter a("set-bytes");
    // The returned future is a temporary that lives until the end of the statement. Waiting on it
    // lets the call finish first, since a future dropped while pending cancels its call.
    a.proxy->guards.Set(Guards{guard(1, 2, 0x0304)}).wait_for(1000ms);
    a.proxy->guards.Set(Guards{}).wait_for(1000ms);
    a.proxy->guards.Set(Guards{Guard{}}).wait_for(1000ms);
    a.proxy->tariffs.Set(Tariffs{tariff(1)}).wait_for(1000ms);
    // The recorded calls are read only once four have arrived, as calls[3] would otherwise be out
    // of range.
    ASSERT_TRUE(a.provider->wait_for_calls(4, 10s));
    const auto calls = a.provider->calls();
    EXPECT_EQ(calls[0].method_index, kGuardsSet);
    // The array length 0x14 is 20: four bytes for the record's length field and 16 for its
    // members. Those 16 are two 32-bit members of six bytes, tags 0x2000 and 0x2001, and a 16-bit
    // one of four bytes, tag 0x1002 with the value 0x0304.
    EXPECT_EQ(calls[0].request, (Bytes{0, 0, 0,    0x14, 0, 0, 0, 0x10, 0x20, 0x00, 0,    0,
                                       0, 1, 0x20, 0x01, 0, 0, 0, 2,    0x10, 0x02, 0x03, 0x04}));
    EXPECT_EQ(calls[1].request, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(calls[2].request, (Bytes{0, 0, 0, 4, 0, 0, 0, 0}));
    EXPECT_EQ(calls[3].method_index, kTariffsSet);
}

// Each reply code to a Set through `field` (method index `method`): the value or exception stored
// and the error trace with its data.
template <typename Field>
void expect_reply_codes(rk::com::transport::In_process_provider& provider, std::uint16_t method, const Field& field,
                        const typename Field::FieldType& argument, const Bytes& good) {
    // stored is compared with the result of failure_of. Codes 0x81, 0x82 and 0x86 reach the caller
    // unchanged as 129, 130 and 134, and 0xFF becomes the not-available exception. Other non-zero
    // codes, and replies with code 0 that can't be read, end as 138 (0x8A); only the incident in
    // the trace tells these two apart.
    struct Case {
        std::uint8_t code;
        Bytes reply;  // payload of the reply
        const char* stored;
        const char* incident;  // the error trace, "" for none
        const char* data;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {0x00, good,      "value",          "",                                   ""},
        {0x00, {0, 0},    "transport 138",  "Method_call_deserializer_exception", "Read beyond the end of the data buffer"},
        {0x00, {0, 0, 0, 9}, "transport 138", "Method_call_deserializer_exception", "Deserialization calculated invalid end position."},
        {0x81, {},        "transport 129",  "Method_call_request_err",            "Exception: Transport exception"},
        {0x82, {},        "transport 130",  "Method_call_request_err",            "Exception: Transport exception"},
        {0x86, {},        "transport 134",  "Method_call_request_err",            "Exception: Transport exception"},
        {0xFF, {},        "not available",  "Method_call_request_err",            "Exception: Service not available exception"},
        {0x01, {},        "transport 138",  "Method_call_response_invalid_code",  "Exception: Transport exception"},
        {0x80, {},        "transport 138",  "Method_call_response_invalid_code",  "Exception: Transport exception"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The cast makes the message show a number, as a uint8_t would be printed as a character.
        SCOPED_TRACE(static_cast<int>(c.code));
        // A new capture for each case keeps earlier traces out of the count. At error level the
        // debug trace of a good reply is not captured, so success must leave nothing.
        ara::log::testing::LogCapture capture(LogLevel::kError);
        rk::com::transport::In_process_provider::Answer answer;
        answer.kind = rk::com::transport::In_process_provider::Answer::Kind::fixed;
        answer.code = c.code;
        answer.payload = c.reply;
        provider.set_answer(method, answer);
        auto future = field.Set(argument);
        // Asserted, because failure_of would block on a future that isn't ready.
        ASSERT_EQ(future.wait_for(10s), Future_status::ready);
        EXPECT_EQ(failure_of(future), c.stored);
        const auto texts = capture.Texts("CBND");
        if (std::string(c.incident).empty()) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1U);
        // Position 0 makes this a prefix check, and the closing quote rules out a longer incident
        // id that merely begins with the same words.
        EXPECT_EQ(texts[0].find(std::string(R"({"1_incident":{"1_id":")") + c.incident + "\""), 0U) << texts[0];
        // The traced code is the one in the reply, even where the stored exception has another: a
        // reply code of 1 is traced as 1 and stored as 138.
        EXPECT_NE(texts[0].find(R"("4_method_id":)" + std::to_string(method) + R"(,"5_error_code":)" +
                                std::to_string(c.code) + R"(},"2_data":{"1_string":")" + c.data + "\"}}"),
                  std::string::npos)
            << texts[0];
    }
}

TEST(ProxySet, ReplyCodesBecomeValuesOrExceptionsWithTheirTraces) {
    OfferedSetter a("set-codes");
    expect_reply_codes(*a.provider, kGuardsSet, a.proxy->guards, Guards{guard(1, 1, 1)},
                       serialized(Guards{guard(3, 4, 5)}));
}

// The one Set of a consumed service in the gateway, method index 2 after the two Gets.
TEST(ProxySet, ExpirationWarningConfirmationRepliesAndCancellation) {
    namespace feew = nkt::services::functionenablingexpirationwarning;
    using Confirmations = feew::FunctionEnablingExpirationWarning::expirationWarningConfirmation::FieldType;
    // A vector with one default record, whose two members are then set.
    Confirmations value(1);
    value[0].elementId = 1;
    value[0].expirationWarningState =
        feew::datatypes::DT_FunctionEnablingExpirationWarning_expirationWarningConfirmation_expirationWarningState{2};
    Offered_instance<feew::FunctionEnablingExpirationWarning, feew::proxy::FunctionEnablingExpirationWarningProxy> a(
        "set-confirmation");
    auto& field = a.proxy->expirationWarningConfirmation;
    expect_reply_codes(*a.provider, 2, field, value, serialized(value));

    // Starts after the reply cases, so their error traces are not in it. Info level lets the
    // cancellation trace through but not the debug ones.
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    rk::com::transport::In_process_provider::Answer hold;
    // With this kind the provider keeps the call unanswered until answer_held is called, which
    // gives the test control over when the reply comes.
    hold.kind = rk::com::transport::In_process_provider::Answer::Kind::none;
    a.provider->set_answer(2, hold);
    {
        // The inner scope ends the future's life while the call is still open, and that is what
        // cancels it.
        auto pending = field.Set(value);
        EXPECT_EQ(pending.wait_for(1ms), Future_status::timeout);
    }
    const auto texts = capture.Texts("CBND");
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_EQ(texts[0],
              R"({"1_incident":{"1_id":"Method_call_request_cancelled","2_service_id":{"1_id":"Service_id",)"
              R"("string":"nkt::services::functionenablingexpirationwarning::FunctionEnablingExpirationWarning"},)"
              R"("3_instance_id":{"1_id":"Instance_id","2_string":"set-confirmation"},"4_method_id":2}})");
    // The provider still holds one call: cancelling ends only the caller's side and does not
    // withdraw the request.
    EXPECT_EQ(a.provider->answer_held(0x82), 1U);
}

TEST(ProxySet, GoodReplyIsTracedAtDebugWithTheValue) {
    // The default level includes debug, which the value trace of a good reply needs.
    ara::log::testing::LogCapture capture;
    OfferedSetter a("set-debug");
    auto future = a.proxy->guards.Set(Guards{guard(1, 2, 3)});
    ASSERT_EQ(future.wait_for(10s), Future_status::ready);
    const auto value = future.get();
    ASSERT_EQ(value.size(), 1U);
    // No answer was set for this provider, and its reply brings back the value that was sent.
    EXPECT_EQ(*value[0].info, 3);
    EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_request_tx",)", "CBND"), 1U);
    // With only three members there is no key "10_", so the record's text begins with
    // "1_1WireType".
    EXPECT_EQ(capture.Count(R"("4_method_id":0,"5_error_code":0},"2_data":{"1_vector":[{"1_1WireType":2,)", "CBND"),
              1U);
}

TEST(ProxySet, UnavailableInstanceThrowsAndSendsNothing) {
    OfferedSetter a("set-unavailable");
    a.provider->stop_offer();
    // The change of state doesn't reach the port at once, so the test polls. Calling Set too early
    // could still find the instance available.
    ASSERT_TRUE(Eventually([&] {
        return a.proxy->get_port().get_client_port()->get_service_state() !=
               rk::com::cpp_binding::proxy::service_state_available;
    }));
    // Here Set itself throws, so no future is handed out. An instance lost during a call is
    // reported through the future instead, as the test of the runtime's codes shows.
    EXPECT_THROW(a.proxy->guards.Set(Guards{}), rk::com::Service_not_available_exception);
    EXPECT_TRUE(a.provider->calls().empty());
    a.provider->offer();
    ASSERT_TRUE(Eventually([&] {
        return a.proxy->get_port().get_client_port()->get_service_state() ==
               rk::com::cpp_binding::proxy::service_state_available;
    }));
    EXPECT_NO_THROW(a.proxy->guards.Set(Guards{}));  // the proxy follows the instance back
}

TEST(ProxySet, WaitForAndCancellation) {
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    OfferedSetter a("set-wait");
    rk::com::transport::In_process_provider::Answer hold;
    hold.kind = rk::com::transport::In_process_provider::Answer::Kind::none;
    a.provider->set_answer(kGuardsSet, hold);
    {
        auto pending = a.proxy->guards.Set(Guards{});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(pending.wait_for(1ms), Future_status::timeout);
        // A timeout reported before the full millisecond has passed would be an error too.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1ms);
    }  // dropped while pending
    EXPECT_EQ(capture.Count("Method_call_request_cancelled", "CBND"), 1U);
    // The late reply is still delivered to the call's handler and must do no harm, although its
    // future is gone. The count of 1 also shows that the provider still held the request.
    EXPECT_EQ(a.provider->answer_held(0, serialized(Guards{})), 1U);  // read and stored for nobody

    // A default Answer replaces the held one, so the next call gets its reply straight away.
    a.provider->set_answer(kGuardsSet, {});
    {
        auto done = a.proxy->guards.Set(Guards{});
        ASSERT_TRUE(Eventually([&] { return done.wait_for(0ms) == Future_status::ready; }));
        // Ready and no longer pending are two separate steps. The future must be dropped after
        // both, so that this part tests a call that is really over.
        ASSERT_TRUE(Eventually([&] { return a.proxy->get_port().get_client_port()->pending_calls() == 0; }));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(done.wait_for(1000ms), Future_status::ready);
        // A ready future has to return at once instead of using up the 1000 ms. The limit of 100
        // ms leaves room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    }  // dropped when the call is over: no trace
    EXPECT_EQ(capture.Count("Method_call_request_cancelled", "CBND"), 1U);
    // A default-constructed future has no call behind it, and waiting on it throws instead of
    // reporting a timeout.
    ox::com::Future<Guards> empty;
    EXPECT_THROW(empty.wait_for(1ms), std::future_error);
}

TEST(ProxySet, EveryCallEndsWithTheRuntimesCode) {
    // The timeout is shared by the ports and not owned by this proxy, so the old value is kept and
    // put back at the end for the tests that follow.
    const auto previous = Client_port::call_timeout_ms.load();
    Client_port::call_timeout_ms = 100;
    rk::com::transport::In_process_provider::Answer hold;
    hold.kind = rk::com::transport::In_process_provider::Answer::Kind::none;
    {
        OfferedSetter a("set-runtime-codes");
        a.provider->set_answer(kGuardsSet, hold);
        auto noReply = a.proxy->guards.Set(Guards{});
        ASSERT_EQ(noReply.wait_for(3000ms), Future_status::ready);
        // 130 is 0x82: a call without a reply ends with the same code that a provider could send
        // itself.
        EXPECT_EQ(failure_of(noReply), "transport 130");

        // Raised to a minute so that the calls below end for the reason under test and not because
        // time ran out.
        Client_port::call_timeout_ms = 60000;
        auto lost = a.proxy->guards.Set(Guards{});
        a.provider->stop_offer();
        ASSERT_EQ(lost.wait_for(10s), Future_status::ready);
        EXPECT_EQ(failure_of(lost), "not available");

        a.provider->offer();
        // Set throws while the instance is unavailable, so the loop below must not start before
        // the port sees the offer again.
        ASSERT_TRUE(Eventually([&] {
            return a.proxy->get_port().get_client_port()->get_service_state() ==
                   rk::com::cpp_binding::proxy::service_state_available;
        }));
        std::vector<ox::com::Future<Guards>> many;
        // The loop condition is <=, so it makes one call more than the bound. The first
        // max_pending_calls stay open and the last one is refused. The two calls that ended above
        // no longer take up places.
        for (std::size_t i = 0; i <= Client_port::max_pending_calls; ++i) many.push_back(a.proxy->guards.Set(Guards{}));
        ASSERT_EQ(many.back().wait_for(0ms), Future_status::ready) << "beyond the bound: at once";
        EXPECT_EQ(failure_of(many.back()), "transport 129");
        // Its result has been taken by failure_of, so it must not be read again in the loop below.
        many.pop_back();

        a.proxy.reset();  // the proxy goes: its calls end
        for (auto& f : many) {
            // A wait of zero requires that the calls have ended by the time the proxy's destructor
            // returns.
            ASSERT_EQ(f.wait_for(0ms), Future_status::ready);
            EXPECT_EQ(failure_of(f), "transport 134");
        }
        // Replies after the proxy is gone are dropped; nothing of the port is touched.
        const auto late = Client_port::late_replies();
        const auto held = a.provider->answer_held(0, serialized(Guards{}));
        // The provider never learned that the calls were over, so it still holds the two earlier
        // ones and the full set of pending ones. The refused call isn't among them, as it was
        // never sent.
        EXPECT_EQ(held, Client_port::max_pending_calls + 2U) << "with the two calls ended above";
        // The counter belongs to the class, so it can be read without a port. It must rise by the
        // number of held calls, which shows that no reply was delivered and none went uncounted.
        EXPECT_EQ(Client_port::late_replies(), late + held);
    }
    Client_port::call_timeout_ms = previous;
}

TEST(ProxySet, AContinuationGetsTheOutcomeLater) {
    OfferedSetter a("set-then");
    rk::com::transport::In_process_provider::Answer hold;
    hold.kind = rk::com::transport::In_process_provider::Answer::Kind::none;
    a.provider->set_answer(kGuardsSet, hold);
    std::promise<std::string> outcome;
    auto future = a.proxy->guards.Set(Guards{guard(1, 1, 1)});
    // Makes sure the call is still open when the continuation is attached, so that it runs because
    // of the later reply.
    EXPECT_EQ(future.wait_for(1ms), Future_status::timeout);
    // The continuation receives the finished future by value and reads the outcome from it,
    // exception included. It holds outcome by reference, so outcome has to outlive it; the wait
    // below sees to that.
    auto chained = future.then([&](ox::com::Future<Guards> f) { outcome.set_value(failure_of(f)); });
    (void)chained;
    a.provider->answer_held(0x82);
    auto result = outcome.get_future();
    // Waits with a limit and asserts, because get() would hang if the continuation never ran.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "transport 130");
}

// A promise can be settled only once. Further replies make the handler's store throw, and that
// exception must stay inside the handler instead of reaching the code that delivers replies.
TEST(ProxySet, ASecondReplyToOneCallDoesNotEscapeTheReplyHandler) {
    ara::log::testing::LogCapture capture(LogLevel::kError);
    using Handler = rk::com::cpp_binding::proxy::detail::Set_reply_handler<cs::ConsumedSample::guards::Set, Guards>;
    const rk::com::cpp_binding::Service_info info{ox::com::runtime::Service_id("s"),
                                                  ox::com::runtime::Instance_id("i")};
    auto promise = std::make_shared<ox::com::Promise<Guards>>();
    auto future = promise->get_future();
    Handler handler(rk::com::cpp_binding::logger(), promise, info);
    handler(0, payload(serialized(Guards{guard(1, 2, 3)})));
    EXPECT_NO_THROW(handler(0, payload(serialized(Guards{}))));  // second store fails, and the fallback too
    // An error code takes the path that stores an exception, which fails on a settled promise just
    // as storing a value does.
    EXPECT_NO_THROW(handler(0x82, payload({})));
    // One byte can't be read as an array length, so here decoding fails before there is a value to
    // store.
    EXPECT_NO_THROW(handler(0x00, payload({1})));
    // The second reply held an empty array, so a size of 1 can only come from the first.
    EXPECT_EQ(future.get().size(), 1U) << "the first result stays";
    // The first reply is good and leaves no error trace. The three later ones account for the
    // three traces, the one with code 0x82 included.
    EXPECT_EQ(capture.Count("Method_call_deserializer_exception", "CBND"), 3U);
}

}  // namespace

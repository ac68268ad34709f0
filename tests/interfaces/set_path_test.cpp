// The Set path of a field, from request bytes to the reply, on the SetTest interface: how each
// request reads (one table), what the binding does with a missing, throwing or failing Set
// handler, the offer check, and the traces.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "rk/com/exceptions.h"
#include "rk/com/transport/in_process_client.h"
#include "tests/interfaces/settest/settest_bytes.h"
#include "tests/interfaces/settest/settest_skeleton.h"

namespace {

using namespace std::chrono_literals;
using ara::log::testing::LogCapture;
using rk::com::transport::In_process_client;
using Bytes = std::vector<std::uint8_t>;
namespace st = tsro_test::settest;
using Offset = st::datatypes::DT_offset_struct;
using Response = st::datatypes::DT_response_struct;

constexpr const char* kInstance = st::SetTest::instance_id;

using settest_bytes::Hex;
using settest_bytes::Wire;

// value_unlocked is called with the read lock held, and the returned copy is made before lock goes
// out of scope.
template <typename Field>
auto Stored(Field& field) {
    auto lock = field.parts->buffer.read_lock();
    return field.parts->buffer.value_unlocked();
}

// The skeleton offered with recording echo handlers on every Set-only field.
class SetPath : public ::testing::Test {
protected:
    // Everything the offer check asks for comes first: a value for status, which has a
    // notification, and a handler for each of the four Set-only fields. If one of them is missing,
    // OfferService throws.
    SetPath() : sut(ox::com::runtime::Instance_id(kInstance), 1) {
        sut.status.Update({});
        Echo(sut.offset, offsetCalls);
        Echo(sut.dst, dstCalls);
        Echo(sut.response, responseCalls);
        Echo(sut.selection, selectionCalls);
        sut.OfferService();
    }
    // The handlers hold references to the call lists, which are declared after sut and so
    // destroyed before it. Stopping here waits for running calls, so no handler writes to a list
    // that is gone. A test may have stopped the offer already.
    ~SetPath() override { sut.StopOfferService(); }

    // Gives the field an empty value and a handler that records its argument and returns it in a
    // future that is already fulfilled. Registering again replaces the earlier handler, which a
    // test uses to put the echo back.
    template <typename Field, typename Calls>
    static void Echo(Field& field, Calls& calls) {
        using Value = typename Field::FieldType;
        field.Update({});
        field.RegisterSetHandler([&calls](const Value& value) {
            calls.push_back(value);
            ox::com::Promise<Value> promise;
            promise.set_value(value);
            return promise.get_future();
        });
    }

    // Sends one request and waits for its reply. EXPECT is used because ASSERT needs a function
    // that returns void.
    rk::com::transport::Method_reply Call(std::uint16_t methodId, const Bytes& request) {
        auto reply = client.call(methodId, request);
        EXPECT_EQ(reply.wait_for(5s), std::future_status::ready);
        return reply.get();
    }

    st::skeleton::SetTestSkeleton sut;
    In_process_client client{st::SetTest::service_id, kInstance};
    std::vector<std::vector<Offset>> offsetCalls;
    std::vector<std::vector<st::datatypes::DT_dst_struct>> dstCalls;
    std::vector<std::vector<Response>> responseCalls;
    std::vector<std::vector<st::datatypes::DT_selection_struct>> selectionCalls;
};

// bySeconds stays empty and so does not appear in the bytes.
Offset OffsetRecord(ox::com::optional<std::uint32_t> id, ox::com::optional<std::uint32_t> seq) {
    Offset r;
    r.elementId = id;
    r.sequenceNr = seq;
    return r;
}

// One request and its outcome. A row with code 0 is checked against offsetValue for method 1 and
// against responseChallenge for method 3; a method 3 row must also have a reply, because the test
// hands it to Hex as it is. A row with another code needs errorText, and its value and reply
// columns are not read.
struct ReadCase {
    const char* name;
    std::uint16_t method;
    // In the first row 0x10 is the array length: 4 bytes of record length plus 12 bytes of record.
    // The 12 are two members of 6 bytes each, a 2-byte tag and a 4-byte value. Tag 2000 is wire
    // type 2 with data id 0, 2001 the same type with data id 1.
    const char* request;              // hex
    std::vector<Offset> offsetValue;  // what the handler gets (offset rows)
    const char* responseChallenge;    // what the handler gets (response rows), nullptr: no call
    std::uint8_t code;
    // In the row with data id 9, an array of 22 bytes comes in and one of 16 goes back, since the
    // skipped member is not part of the value.
    const char* reply;      // hex; nullptr: the canonical bytes of the value
    const char* errorText;  // traced for a refused request
};

// clang-format off
const ReadCase kReadCases[] = {
    {"one record: elementId 1, sequenceNr 7", 1, "00000010 0000000C 2000 00000001 2001 00000007",
     {OffsetRecord(1u, 7u)}, nullptr, 0, "00000010 0000000C 2000 00000001 2001 00000007", nullptr},
    {"members in the wrong order: the earlier one is lost", 1, "00000010 0000000C 2001 00000007 2000 00000001",
     {OffsetRecord({}, 7u)}, nullptr, 0, "0000000A 00000006 2001 00000007", nullptr},
    {"an undeclared member (data id 9) is skipped", 1,
     "00000016 00000012 2000 00000001 2009 DEADBEEF 2001 00000007",
     {OffsetRecord(1u, 7u)}, nullptr, 0, nullptr, nullptr},
    {"an empty array", 1, "00000000", {}, nullptr, 0, "00000000", nullptr},
    {"bytes after the array are not looked at", 1, "00000010 0000000C 2000 00000001 2001 00000007 FFFF",
     {OffsetRecord(1u, 7u)}, nullptr, 0, nullptr, nullptr},
    {"a record of length 0 has no members", 1, "00000004 00000000", {Offset{}}, nullptr, 0, nullptr, nullptr},
    {"record length beyond the payload", 1, "00000008 00000010 2000 0000",
     {}, nullptr, 0x80, "", "Deserialization calculated invalid end position."},
    {"array length beyond the payload", 1, "00000010 00000004", {}, nullptr, 0x80, "",
     "Deserialization calculated invalid end position."},
    {"members run past their record", 1, "0000000A 00000004 2000 00000001",
     {}, nullptr, 0x80, "", "Violation of [PRS_SOMEIP_00900]"},
    {"a second member past the record's length", 1, "0000000C 00000008 2000 00000001 2001 00000007",
     {}, nullptr, 0x80, "", "Violation of [PRS_SOMEIP_00900]"},
    {"too short for the array's length field", 1, "0000", {}, nullptr, 0x80, "",
     "Read beyond the end of the data buffer"},
    {"an empty request", 1, "", {}, nullptr, 0x80, "", "Read beyond the end of the data buffer"},
    {"a string with a 1-byte length field is read", 3, "0000000A 00000006 5001 03 616263",
     {}, "abc", 0, "0000000D 00000009 7001 00000003 616263", nullptr},
    {"a string sent as a 32-bit value is refused", 3, "0000000A 00000006 2001 00000000",
     {}, nullptr, 0x80, "", "Invalid source tag wire type"},
};
// clang-format on

TEST_F(SetPath, RequestBytesToRecordsAndReply) {
    for (const auto& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by all rows, so the lists are emptied to keep the size checks
        // below per row.
        offsetCalls.clear();
        responseCalls.clear();
        LogCapture capture;
        const auto reply = Call(c.method, Hex(c.request));
        EXPECT_EQ(reply.return_code, c.code);
        if (c.code != 0) {
            EXPECT_TRUE(reply.payload.empty());
            EXPECT_TRUE(offsetCalls.empty() && responseCalls.empty()) << "a refused request reaches no handler";
            // The request is traced even though its bytes cannot be read.
            EXPECT_EQ(capture.Count(R"("1_id":"Method_call_request_process")", "CBND"), 1U);
            EXPECT_EQ(capture.Count(c.errorText, "CBND"), 1U);
            continue;
        }
        if (c.method == 1) {
            ASSERT_EQ(offsetCalls.size(), 1U);
            // Values are compared in their serialised form, where a missing member and a member of
            // 0 differ.
            EXPECT_EQ(Wire(offsetCalls[0]), Wire(c.offsetValue));
            EXPECT_EQ(offsetCalls[0].size(), c.offsetValue.size());
            EXPECT_EQ(Wire(Stored(sut.offset)), Wire(c.offsetValue)) << "the handler's value is stored";
            EXPECT_EQ(reply.payload, c.reply ? Hex(c.reply) : Wire(c.offsetValue));
        } else {
            ASSERT_EQ(responseCalls.size(), 1U);
            ASSERT_EQ(responseCalls[0].size(), 1U);
            EXPECT_EQ(*responseCalls[0][0].challenge, c.responseChallenge);
            // The text abc arrives with a one-byte length (tag 5001) and goes back with the
            // declared four-byte length (tag 7001), so the record grows from 6 to 9 bytes.
            EXPECT_EQ(reply.payload, Hex(c.reply));
        }
        EXPECT_EQ(capture.Count(R"("1_id":"Method_call_response_tx")", "CBND"), 1U);
    }
}

TEST_F(SetPath, FireAndForgetChangesNothing) {
    // A value other than the empty one from the fixture, so that a store or a reset would show.
    sut.offset.Update({OffsetRecord(5u, 5u)});
    LogCapture capture;
    ASSERT_TRUE(client.call_without_reply(1));
    sut.StopOfferService();  // waits for the call
    EXPECT_TRUE(offsetCalls.empty());
    EXPECT_EQ(Wire(Stored(sut.offset)), Wire(std::vector<Offset>{OffsetRecord(5u, 5u)}));
    EXPECT_EQ(capture.Count(R"("1_id":"Method_call_request_err")", "CBND"), 1U);
    EXPECT_EQ(capture.Count(R"("5_error_code":10)", "CBND"), 1U);
    // The call is dropped before the request is processed, so the handler list stays empty.
    EXPECT_EQ(capture.Count("Method_call_request_process", "CBND"), 0U);
}

// A handler that cannot give a value: the caller gets E_NOT_OK with an empty payload, nothing is
// stored, and the serving thread goes on to answer the next request.
TEST_F(SetPath, HandlerWithoutValueIsAnsweredNotOkAndStoresNothing) {
    using Value = std::vector<Offset>;
    struct HandlerCase {
        const char* name;
        rk::com::cpp_binding::skeleton::Set_handler<Value> handler;
        const char* trace;  // the incident besides Method_call_response_err
    };
    // Three of the cases fail before a usable future exists and share one incident; the last has a
    // future, and its exception's own text is traced instead.
    const HandlerCase cases[] = {
        {"no handler", {}, "Field_set_handler_exception"},
        {"a throwing handler",
         [](const Value&) -> ox::com::Future<Value> { throw std::runtime_error("handler broke"); },
         "Field_set_handler_exception"},
        {"a handler without future", [](const Value&) { return ox::com::Future<Value>{}; },
         "Field_set_handler_exception"},
        {"a future holding an error",
         [](const Value&) {
             ox::com::Promise<Value> promise;
             promise.set_exception(std::make_exception_ptr(std::runtime_error("write refused")));
             return promise.get_future();
         },
         "write refused"},
    };
    const Bytes request = Hex("00000010 0000000C 2000 00000001 2001 00000007");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 5/5 differs from the 1/7 in the request, so a wrongly stored request would show.
        sut.offset.Update({OffsetRecord(5u, 5u)});
        // Replaces the handler while the service is offered; the offer check ran in the fixture,
        // so an empty handler is found only when a call comes in.
        sut.offset.RegisterSetHandler(c.handler);
        LogCapture capture;
        const auto reply = Call(1, request);
        EXPECT_EQ(reply.return_code, 1);
        EXPECT_TRUE(reply.payload.empty());
        EXPECT_EQ(Wire(Stored(sut.offset)), Wire(Value{OffsetRecord(5u, 5u)}));
        EXPECT_EQ(capture.Count(c.trace, "CBND"), 1U);
        EXPECT_EQ(capture.Count(R"("1_id":"Method_call_response_err","2_service_id")", "CBND"), 1U);
        EXPECT_EQ(capture.Count("Method_call_response_tx", "CBND"), 0U);
    }
    Echo(sut.offset, offsetCalls);
    EXPECT_EQ(Call(1, request).return_code, 0) << "the same threads serve the next request";
}

// An application error of the service's own kind: its virtual operations give the reply, and it
// has no text.
class Busy_error : public rk::com::cpp_binding::Application_error_exception {
public:
    // The base gets an empty text and code 0, so a reply built from the base's data instead of the
    // overrides would differ from what the test expects.
    Busy_error() : Application_error_exception("", 0) {}
    // Null instead of a text: the trace then shows a fixed replacement.
    const char* what() const noexcept override { return nullptr; }
    void serialize(std::vector<std::uint8_t>& payload) const override { payload.push_back(0x77); }
    std::uint8_t get_error_code() const noexcept override { return 0x43; }
};

// A Set handler whose future holds an application error: the reply carries the error's own return
// code and payload, the trace its code and text, and nothing is stored.
TEST_F(SetPath, AnApplicationErrorIsAnsweredWithItsCodeAndPayload) {
    using Value = std::vector<Offset>;
    struct ErrorCase {
        const char* name;
        // An exception_ptr keeps the type it was made from, so Busy_error's overrides are still in
        // force when the error is read back.
        std::exception_ptr error;
        std::uint8_t code;
        Bytes payload;
        const char* text;
    };
    const ErrorCase cases[] = {
        {"the binding's exception",
         std::make_exception_ptr(
             rk::com::cpp_binding::Application_error_exception("offset refused", 0x42, {0xAB, 0xCD})),
         0x42,
         {0xAB, 0xCD},
         "Exception: offset refused"},
        {"a derived one without text",
         std::make_exception_ptr(Busy_error()),
         0x43,
         {0x77},
         "Exception: what() returned null ptr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sut.offset.Update({OffsetRecord(5u, 5u)});
        // c refers into cases, so the handler must not be called once this test's body has ended.
        sut.offset.RegisterSetHandler([&c](const Value&) {
            ox::com::Promise<Value> promise;
            promise.set_exception(c.error);
            return promise.get_future();
        });
        LogCapture capture;
        const auto reply = Call(1, Hex("00000010 0000000C 2000 00000001 2001 00000007"));
        EXPECT_EQ(reply.return_code, c.code);
        EXPECT_EQ(reply.payload, c.payload);
        EXPECT_EQ(Wire(Stored(sut.offset)), Wire(Value{OffsetRecord(5u, 5u)}));
        // to_string writes the code in decimal: 0x42 appears as 66 and 0x43 as 67.
        EXPECT_EQ(capture.Count(R"(,"6_error_code":)" + std::to_string(c.code) + R"(},"2_data":{"1_string":")" +
                                    c.text + R"("}})",
                                "CBND"),
                  1U);
        // Unlike a handler without a value, an application error counts as a sent reply, not as a
        // failed one.
        EXPECT_EQ(capture.Count(R"({"1_incident":{"1_id":"Method_call_response_tx")", "CBND"), 1U);
        EXPECT_EQ(capture.Count("Method_call_response_err", "CBND"), 0U);
    }
}

TEST_F(SetPath, SecretMembersShowOnlyTheirSizeInTraces) {
    Response record;
    record.elementId = 1u;
    record.challenge = std::string("do-not-log-me");
    record.authenticTime = std::string("20240101");
    LogCapture capture;
    const auto reply = Call(3, Wire(std::vector<Response>{record}));
    EXPECT_EQ(reply.return_code, 0);
    EXPECT_EQ(reply.payload, Wire(std::vector<Response>{record})) << "the reply carries the value itself";
    EXPECT_EQ(capture.Count("do-not-log-me"), 0U);
    EXPECT_EQ(capture.Count("20240101"), 0U);
    // Members 1 and 2 are the ones is_secret_member names; elementId, data id 0, stays readable.
    EXPECT_EQ(capture.Count(R"("1_undefined_type":[{"1_1WireType":2,"1_2DataID":0,"1_3optional":1,)"
                            R"("2_1WireType":7,"2_2DataID":1,"2_3optional":"<secret, 13 bytes>",)"
                            R"("3_1WireType":7,"3_2DataID":2,"3_3optional":"<secret, 8 bytes>"}])",
                            "CBND"),
              1U)
        << "request trace";
    EXPECT_EQ(capture.Count(R"("1_vector":[{"1_1WireType":2,"1_2DataID":0,"1_3optional":1,)", "CBND"), 1U)
        << "reply trace";
    // One occurrence in the request trace and one in the reply trace.
    EXPECT_EQ(capture.Count("<secret, 13 bytes>", "CBND"), 2U);
}

TEST(SetOffer, SetOnlyFieldNeedsItsHandlerAndHasNoNotification) {
    st::skeleton::SetTestSkeleton sut(ox::com::runtime::Instance_id(kInstance), 1);
    sut.status.Update({});
    // A value is not a substitute for the handler: the offer is refused all the same.
    sut.offset.Update({});
    std::string message;
    try {
        sut.OfferService();
    } catch (const rk::com::Illegal_state_exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "Set handler enabled but not configured");
    EXPECT_FALSE(In_process_client(st::SetTest::service_id, kInstance).available());

    // Generic, so one lambda serves all four value types. decay_t removes the const reference,
    // leaving the plain vector as the promise's type.
    const auto echo = [](const auto& value) {
        ox::com::Promise<std::decay_t<decltype(value)>> promise;
        promise.set_value(value);
        return promise.get_future();
    };
    // A Set-only field needs no value of its own to be offered: only its handler.
    sut.offset.RegisterSetHandler(echo);
    // These three have had no Update, unlike offset.
    sut.dst.RegisterSetHandler(echo);
    sut.response.RegisterSetHandler(echo);
    sut.selection.RegisterSetHandler(echo);
    EXPECT_NO_THROW(sut.OfferService());
    In_process_client client(st::SetTest::service_id, kInstance);
    // status has event 0, and it is the interface's only one.
    EXPECT_THROW(client.subscribe(1), rk::com::Transport_exception) << "no event besides status's";
    auto reply = client.call(0);
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get().return_code, 0) << "the Get of the other field";
    sut.StopOfferService();
}

}  // namespace

/*
 * Feeds bus PDUs 87 and 88 to the immobilizer REST service and compares what it then serves over
 * HTTP with the raw signals. PDU 88 brings the vehicle identification, PDU 87 the lock state, the
 * key values, the state of life and the hint, so the info element has two sources and the
 * notification element one. The fixture tests send or time out a PDU and read the elements back.
 * The tree test at the end needs no reception: it checks the compiled-in texts, the models, some
 * setters and the identity of the nodes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/immobilizer/immobilizer_service.h"

namespace {

using namespace rest_services_test;
namespace imm = teka::server::immobilizer;
using Bytes = std::vector<std::uint8_t>;

// Positions that Served and FieldsOf take to pick an element: info first, hint second. The
// interface texts list the two resources the other way round.
constexpr std::size_t kImmobilizerInfo = 0;
constexpr std::size_t kHint = 1;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }
// The left side is taken by value, so a chain such as BytesOf("WVWZ") + Bytes{0} + BytesOf("QQ")
// leaves its operands unchanged. Bytes is only an alias of std::vector, so the operator is found
// because its callers sit in the same namespace.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ImmobilizerTest : public DirectServiceTest<immobilizer_s2t_service::ImmobilizerService> {
protected:
    ImmobilizerTest() : DirectServiceTest("immobilizer") {}
    // PDU 88 carrying these identification bytes (zero after them).
    void SendVin(const Bytes& vin) {
        Bytes payload = Matrix().Payload(88);
        // The bytes go into array signal 889 as they are, which lets a test send zero bytes and
        // bytes that are not valid text.
        Matrix().PutArray(payload, 88, 889, vin);
        Send(88, payload);
    }
};

TEST_F(ImmobilizerTest, FirstReceptionOf88AddsOnlyTheInfoElement) {
    ara::log::testing::LogCapture capture;
    SendVin(BytesOf("WVWZZZ1JZXW000001"));
    EXPECT_EQ(AddedLabels(capture), std::vector<std::string>{"1"});
    const Json info = Served(kImmobilizerInfo);
    EXPECT_EQ(info["elementId"], 1);
    EXPECT_EQ(info["vehicleIdentificationNumber"], "WVWZZZ1JZXW000001");
    EXPECT_EQ(info["name"], "InfoObject");
    EXPECT_EQ(info["uri"], "/Immobilizer/info/" + info["id"].get<std::string>());
    // Before any PDU 87 the hint element already exists with its type, but it has no value and its
    // resource counts no element.
    EXPECT_EQ(FieldsOf(kHint), std::vector<std::string>{"type"});
    EXPECT_EQ(Count("/Immobilizer/notifications"), 0U);

    // 87 with every signal 0 sets all five properties and adds the notification element.
    Send(87);
    // The capture has run since before the first reception, so the list is cumulative. A second
    // "1" would mean that PDU 87 had added the info element again instead of updating it.
    EXPECT_EQ(AddedLabels(capture), (std::vector<std::string>{"1", "ImmobilizerHint"}));
    const Json after = Served(kImmobilizerInfo);
    // Raw zeros must appear as false and 0, not as absent properties: a first reception sets a
    // property whatever its value.
    EXPECT_EQ(after["isLocked"], false);
    EXPECT_EQ(after["learnedKeyValue"], 0);
    EXPECT_EQ(after["learningKeyValue"], 0);
    EXPECT_EQ(after["stateOfLife"], 0);
    EXPECT_EQ(Served(kHint)["value"], 0);
    EXPECT_EQ(Served(kHint)["type"], "ImmobilizerHint");
    EXPECT_EQ(GetJson(port, "/Immobilizer")["versions"], Json::array({"0.3.1"}));
}

TEST_F(ImmobilizerTest, Pdu87SignalsReachTheirProperties) {
    // The five values all differ, so two signals mapped to each other's property would be noticed.
    Send(87, {{888, 2}, {886, 11}, {887, 12}, {885, 13}, {884, 3}});
    const Json info = Served(kImmobilizerInfo);
    EXPECT_EQ(info["isLocked"], true);  // any raw value but 0
    EXPECT_EQ(info["learnedKeyValue"], 11);
    EXPECT_EQ(info["learningKeyValue"], 12);
    EXPECT_EQ(info["stateOfLife"], 13);
    EXPECT_EQ(Served(kHint)["value"], 3);
    ara::log::testing::LogCapture capture;
    Send(87, {{888, 1}, {886, 11}, {887, 12}, {885, 13}, {884, 3}});  // 2 -> 1: set again, still true
    // The change check works on the raw value, not on the boolean made from it: 2 and 1 both give
    // true, yet 888 must not be logged as unchanged.
    EXPECT_EQ(capture.Count("No value changed for signal:  888"), 0U);
    EXPECT_EQ(Served(kImmobilizerInfo)["isLocked"], true);
}

// The identification is the text before the first zero byte; any bus bytes give valid JSON, and no
// log line carries the identification.
TEST_F(ImmobilizerTest, TheIdentificationIsTheTextBeforeTheFirstZeroByte) {
    struct Case {
        Bytes bytes;
        std::string shown;
    };
    // The order matters, as all cases run on the same service. The second differs from the first
    // only behind the zero byte and must still show WVWZ; the third has 17 characters and no zero
    // byte; the last begins with zero, so an empty text has to replace a non-empty one.
    const Case cases[] = {
        {BytesOf("WVWZ") + Bytes{0} + BytesOf("ZZ1JZ"), "WVWZ"},
        {BytesOf("WVWZ") + Bytes{0} + BytesOf("QQ"), "WVWZ"},  // differs after the zero byte only
        {BytesOf("WVWZZZ1JZXW000001"), "WVWZZZ1JZXW000001"},
        {Bytes(17, 0), ""},
    };
    ara::log::testing::LogCapture capture;
    for (const auto& c : cases) {
        SendVin(c.bytes);
        EXPECT_EQ(Served(kImmobilizerInfo)["vehicleIdentificationNumber"], c.shown);
    }
    // Bytes that JSON cannot carry unchanged: 0x80, 0xff and the 0xc3 without a continuation byte
    // are not valid UTF-8, 0x01 and 0x1f are control characters, and the quote and the backslash
    // need escaping. The test asks for a parsable body and a string, not for a particular text.
    SendVin(Bytes{0x80, 0xff, 0x01, 0x1f, '"', '\\', 'A', 0xc3});
    const std::string body = HttpGet(port, PathOf(kImmobilizerInfo));
    const Json info = Json::parse(body, nullptr, false);
    ASSERT_FALSE(info.is_discarded()) << body;
    EXPECT_TRUE(info["vehicleIdentificationNumber"].is_string());
    for (const std::string& line : capture.Lines()) {
        EXPECT_EQ(line.find("WVWZZZ1JZXW000001"), std::string::npos) << line;
    }
}

// The info element is fed by both PDUs and leaves its resource only when both have timed out; a
// PDU never received never times out.
TEST_F(ImmobilizerTest, TheInfoElementLeavesOnlyWhenBothPdusTimedOut) {
    // One sequence of events: R is a reception and T a timeout, followed by the PDU number. The
    // flags tell whether each resource still counts its element; infoFields lists what remains on
    // the info element, even after it has left the resource.
    struct Case {
        std::vector<std::string> steps;
        bool infoServed, hintServed;
        std::vector<std::string> infoFields;
    };
    const std::vector<std::string> all87 = {"elementId", "isLocked", "learnedKeyValue", "learningKeyValue",
                                            "stateOfLife"};
    // A timeout clears only the properties of its own PDU, and elementId survives both. In the
    // third row PDU 87 returns before 88 times out, so the element stays with the four values of
    // 87. In the last two rows the other PDU was never received, so the element stays served with
    // nothing but elementId.
    const Case cases[] = {
        {{"R88", "R87", "T87"}, true, false, {"elementId", "vehicleIdentificationNumber"}},
        {{"R88", "R87", "T87", "T88"}, false, false, {"elementId"}},
        {{"R87", "R88", "T87", "R87", "T88"}, true, true, all87},
        {{"R87", "T87"}, true, false, {"elementId"}},
        {{"R88", "T88"}, true, false, {"elementId"}},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& step : c.steps) trace += step + " ";
        SCOPED_TRACE(trace);
        // Each row needs a service that has received nothing yet; otherwise the rows with a PDU
        // that was never received would depend on the row before.
        Restart();
        for (const auto& step : c.steps) {
            const unsigned pdu = step == "R87" || step == "T87" ? 87U : 88U;
            if (step[0] == 'T') {
                TimeOut(pdu);
            } else if (pdu == 87) {
                Send(87, {{888, 1}});
            } else {
                SendVin(BytesOf("VIN"));
            }
        }
        EXPECT_EQ(Count("/Immobilizer/info"), c.infoServed ? 1U : 0U);
        EXPECT_EQ(Count("/Immobilizer/notifications"), c.hintServed ? 1U : 0U);
        EXPECT_EQ(FieldsOf(kImmobilizerInfo), c.infoFields);
    }
}

TEST(ImmobilizerTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    const std::string notifications =
        "This resource is modeled according to a pattern agreed between communication server and driver "
        "notification handler. Its purpose is to relay notification requests of functions, which can on "
        "communicate signal based to the driver notification hander. This resource should only be subscribed by "
        "the driver notification handler and contains one object per signal, which can be a trigger condition for "
        "driver notifications.";
    // The numbers are exact character counts. The service text embeds both resource texts, so a
    // description that grows by one character changes its own count and the 2911 as well.
    ExpectInterfaceTexts("Immobilizer", imm::ImmobilizerServiceSpec(), 2911U,
                         {{"notifications", imm::NotificationsSpec(), 1506U, notifications},
                          {"info", imm::InfoSpec(), 1302U, generated}});
    const OrderedJson notes = ParseOrdered(imm::NotificationsSpec())["notifications"];
    const OrderedJson info = ParseOrdered(imm::InfoSpec())["info"];
    // clang-format off
    ExpectModel(notes, "notifications", "notificationObject", {
        {"name",  Plain("string")},
        {"id",    Formatted("uuid")},
        {"type",  Enum(R"(["ImmobilizerHint"])")},
        {"uri",   Formatted("uri")},
        {"value", Limited("integer", "0", "255")},
    }, "", DescriptionKey::kListed);
    ExpectModel(info, "info", "infoObject", {
        {"elementId",                   Plain("integer")},
        {"isLocked",                    Plain("boolean")},
        {"learningKeyValue",            Plain("integer")},
        {"vehicleIdentificationNumber", Plain("string")},
        {"learnedKeyValue",             Plain("integer")},
        {"name",                        Plain("string")},
        {"id",                          Formatted("uuid")},
        {"stateOfLife",                 Plain("integer")},
        {"uri",                         Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    auto note = imm::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(notes["model"]["properties"]["type"], [&](const std::string& v) { note->SetType(v); });
    // The nearest values outside the limits 0 and 255 that the model above states for "value".
    for (long value : {-1L, 256L}) EXPECT_THROW(note->SetValue(value), std::domain_error) << value;
    // A free text: its first write is forced like a number's, so a subscriber hears an empty one too.
    auto element = imm::InfoObject::Make("i", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    // The setter returns whether the write counts as a change, so the same empty text gives true
    // once and then false.
    EXPECT_TRUE(element->SetVehicleIdentificationNumber(""));
    EXPECT_FALSE(element->SetVehicleIdentificationNumber(""));

    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<ImmobilizerServer>("immobilizer", conf.Path());
    server->InitServices();
    // The last argument selects the expected UUID: nil for the service node, derived from the path
    // for the two resource nodes.
    ExpectNode(*server->GetImmobilizer(), "/Immobilizer", "Immobilizer",
               "This specification describes the Immobilizer service", true);
    ExpectNode(*server->GetImmobilizerNotifications(), "/Immobilizer/notifications", "notifications", notifications,
               false);
    ExpectNode(*server->GetImmobilizerInfo(), "/Immobilizer/info", "info", generated, false);
}

}  // namespace

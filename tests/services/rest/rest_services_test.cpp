/*
 * Tests several REST services through their outer interfaces: PDU bytes go in through Com, and
 * elements, events, interface texts and log traces are checked on the other side. The behaviour
 * tests start Com, build a service, send receptions and timeouts, and read the elements over HTTP;
 * for the rolling ability they also post switch values and look at the transmit buffers. The tree
 * tests need no Com: they compare the interface texts with the expected models, try the setters on
 * free-standing elements and inspect the nodes of a server built directly. The last test checks
 * the traces of eleven services.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "interface_text_checks.h"
#include "rest_services_test_support.h"
#include "services/rest/authentic_time/authentic_time_service.h"
#include "services/rest/awv/awv_service.h"
#include "services/rest/car_body/car_body_service.h"
#include "services/rest/clamp_control/clamp_control_service.h"
#include "services/rest/cruise_control/cruise_control_service.h"
#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"
#include "services/rest/driving_range/driving_range_service.h"
#include "services/rest/immobilizer/immobilizer_service.h"
#include "services/rest/lane_assist/lane_assist_service.h"
#include "services/rest/powertrain/powertrain_service.h"
#include "services/rest/rolling_ability/rolling_ability_service.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace rest_services_test;
using Json = nlohmann::json;

// PDU 68: unix dates 630/631 (4 bytes), years 632/633 (2 bytes), then one byte each:
// auth day..second 634..638, quality 639, current day..second 640..644.
std::vector<uint8_t> Pdu68(std::uint8_t quality, std::uint8_t currentDay) {
    std::vector<uint8_t> b(23, 0);
    // With the low byte first, 0xe8 0x07 reads as 0x07e8, that is 2024.
    b[8] = 0xe8;
    b[9] = 0x07;
    b[10] = 0xe8;
    b[11] = 0x07;  // year bytes; value checked via Com below
    // One is within the range of each of these fields; a zero day or month would fall below the
    // model's minimum of 1.
    for (int i = 12; i <= 16; ++i) b[i] = 1;
    b[17] = quality;
    for (int i = 18; i <= 22; ++i) b[i] = 1;
    // Must follow the loop, which has just set the same byte to 1.
    b[18] = currentDay;
    return b;
}

class AuthenticTimeTest : public ::testing::Test {
protected:
    // Com runs before the service is built and until it is gone; TearDown undoes the two steps in
    // reverse order.
    void SetUp() override {
        StartCom();
        sut = std::make_shared<authentic_time_s2t_service::AuthenticTimeService>("authentic_time", conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    // Valid after the first reception; the tests call it once a PDU has been sent, when the
    // element exists.
    std::string CurrentPath() const { return sut->GetCurrent()->GetUri().ToString(); }

    ConfigFile conf;
    std::shared_ptr<authentic_time_s2t_service::AuthenticTimeService> sut;
    std::uint16_t port = 0;
};

TEST_F(AuthenticTimeTest, ReceptionPublishesBothElementsAndTimeoutRemovesThem) {
    EXPECT_EQ(GetJson(port, "/AuthenticTime/times")["elements"].size(), 0U);
    Receive(*sut, 68, Pdu68(7, 15));
    // Until the element is served the answer has no day, and the default 0 keeps the wait going.
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 15; }));
    std::uint16_t year = 0;
    {
        asr::StackLock const lock;
        // Reads the year back from Com instead of writing 2024 into the test, so the expectation
        // follows the byte order that Com applies.
        Com_ReceiveSignal(633, &year);
    }
    const Json current = GetJson(port, CurrentPath());
    EXPECT_EQ(current["type"], "CurrentAuthenticTime");
    EXPECT_EQ(current["available"], "PhysicalValue");
    EXPECT_EQ(current["quality"], 7);
    EXPECT_EQ(current["year"], year);
    EXPECT_EQ(current["hour"], 1);
    EXPECT_EQ(GetJson(port, sut->GetAuthentication()->GetUri().ToString())["type"], "AuthenticationTime");

    Timeout(*sut, 68);
    EXPECT_TRUE(GetJson(port, CurrentPath()).is_null());  // not served any more
    // A timeout clears what came from signals. The type names the element itself and stays, so the
    // element is complete again when it is next served.
    EXPECT_FALSE(sut->GetCurrent()->HasField("day"));
    EXPECT_TRUE(sut->GetCurrent()->HasField("type"));

    // The next reception restarts sampling and rewrites the unchanged values.
    Receive(*sut, 68, Pdu68(7, 15));
    // Day 15 was also the value before the timeout, so this passes only if the restart writes
    // values that have not changed.
    EXPECT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 15; }));
}

TEST_F(AuthenticTimeTest, QualityInitSetsAvailableOnlyAndSubscriberHearsTheChange) {
    ara::log::testing::LogCapture capture;
    // Raw quality 255 lies just above the model's maximum of 254. It turns available into Init and
    // leaves the quality property unset, while the other fields are still published.
    Receive(*sut, 68, Pdu68(255, 3));
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 3; }));
    const Json current = GetJson(port, CurrentPath());
    EXPECT_EQ(current["available"], "Init");
    EXPECT_FALSE(current.contains("quality"));
    EXPECT_GE(capture.Count("Domain Error in SetVal_ValType"), 2U);

    const test_common::SseReader events(port, CurrentPath());
    // Waiting for the subscription makes sure that the change to day 4 happens while the reader is
    // listening.
    ASSERT_TRUE(events.WaitSubscribed());
    Receive(*sut, 68, Pdu68(255, 4));  // sampling runs; the next pass picks the change up
    EXPECT_TRUE(events.WaitFor("\"day\":4"));
}

TEST(AuthenticTimeTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    namespace at = teka::server::authentic_time;
    // The expected text is the same for the resource's description and for its node, so one
    // constant serves both checks.
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    ExpectInterfaceTexts("AuthenticTime", at::AuthenticTimeServiceSpec(), 2234U,
                         {{"times", at::TimesSpec(), 2126U, generated}});
    // The quality ends at 254 here, in line with the test above in which raw 255 leaves the
    // property out.
    const OrderedJson times = ParseOrdered(at::TimesSpec())["times"];
    // clang-format off
    ExpectModel(times, "times", "timeObject", {
        {"id",        R"({"type":"string","format":"uuid"})"},
        {"uri",       R"({"type":"string","format":"uri"})"},
        {"name",      R"({"type":"string"})"},
        {"year",      R"({"type":"integer","minimum":1,"maximum":4094})"},
        {"available", R"({"type":"string","enum":["Init","PhysicalValue"]})"},
        {"unixDate",  R"({"type":"integer","minimum":0,"maximum":4294967291})"},
        {"type",      R"({"type":"string","enum":["CurrentAuthenticTime","AuthenticationTime"]})"},
        {"minute",    R"({"type":"integer","minimum":0,"maximum":59})"},
        {"quality",   R"({"type":"integer","minimum":0,"maximum":254})"},
        {"second",    R"({"type":"integer","minimum":0,"maximum":60})"},
        {"hour",      R"({"type":"integer","minimum":0,"maximum":23})"},
        {"month",     R"({"type":"integer","minimum":1,"maximum":12})"},
        {"day",       R"({"type":"integer","minimum":1,"maximum":31})"},
    });
    // clang-format on
    auto element = at::TimeObject::Make("t", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    const OrderedJson& properties = times["model"]["properties"];
    // Takes the allowed values from the interface text itself, so text and setter cannot drift
    // apart unnoticed.
    ExpectSetterAcceptsTheEnum(properties["type"], [&](const std::string& v) { element->SetType(v); });
    ExpectSetterAcceptsTheEnum(properties["available"], [&](const std::string& v) { element->SetAvailable(v); });

    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<AuthenticTimeServer>("authentic_time", conf.Path());
    // The nodes are asked for after this call; building the server alone is a separate step.
    server->InitServices();
    ExpectNode(*server->GetAuthenticTime(), "/AuthenticTime", "AuthenticTime",
               "This specification describes the AuthenticTime service", true);
    ExpectNode(*server->GetAuthenticTimeTimes(), "/AuthenticTime/times", "times", generated, false);
}

class RollingAbilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCom();
        sut = std::make_shared<rolling_ability_s2t_service::RollingAbilityService>("rolling_ability", conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    // Opens a new client for each request. The result is empty when no answer came, so callers
    // check it before they read the status.
    httplib::Result Post(const std::string& path, const std::string& body) {
        auto client = HttpClient(port);
        return client.Post(path, body, "application/json");
    }

    ConfigFile conf;
    std::shared_ptr<rolling_ability_s2t_service::RollingAbilityService> sut;
    std::uint16_t port = 0;
};

TEST_F(RollingAbilityTest, SamplingPublishesAndTimeoutKeepsOnlyTheSwitches) {
    std::vector<std::uint8_t> pdu(5, 0);
    // The two notification signals get different values, 1 for 879 and 2 for 881, so a mix-up
    // would show in the value 2 expected of the leaving warning.
    com_matrix::PutRxSignal(pdu, 878, 2);  // view content
    com_matrix::PutRxSignal(pdu, 879, 1);  // notification values
    com_matrix::PutRxSignal(pdu, 881, 2);
    com_matrix::PutRxSignal(pdu, 880, 2);  // confirmation switch state
    com_matrix::PutRxSignal(pdu, 882, 1);  // rolling-ability switch state
    com_matrix::PutRxSignal(pdu, 883, 1);  // restriction reason
    Receive(*sut, 86, pdu);
    const std::string confirmation = sut->GetConfirmationSwitch()->GetUri().ToString();
    const std::string view = sut->GetView()->GetUri().ToString();
    // The view content is awaited first; the properties of the switches and the warning are read
    // once it has arrived.
    ASSERT_TRUE(Eventually(
        [&] { return MemberOr(GetJson(port, view), "content", std::string()) == "requestedRequirementsFulfilled"; }));
    const Json sw = GetJson(port, confirmation);
    EXPECT_EQ(sw["name"], "confirmationPopupSwitch");
    // Raw 2 in signal 880 reads as notInUse, and raw 1 in signal 882 as notActive below: the same
    // pairs that a POST writes in the other direction.
    EXPECT_EQ(sw["realSwitchValue"], "notInUse");
    EXPECT_EQ(sw["restrictionReason"], "temporaryNotAvailable");
    EXPECT_EQ(sw["switchValueConfiguration"], Json::array({"active", "notActive", "notInUse"}));
    EXPECT_EQ(GetJson(port, sut->GetRollingAbilitySwitch()->GetUri().ToString())["realSwitchValue"], "notActive");
    EXPECT_EQ(GetJson(port, sut->GetLeavingWarning()->GetUri().ToString())["value"], 2);

    Timeout(*sut, 86);
    // The view and the warning carry nothing but a received state and leave with it. The switches
    // stay, as a client can still operate them, and lose just the two properties that came from
    // the PDU.
    EXPECT_TRUE(GetJson(port, view).is_null());
    EXPECT_TRUE(GetJson(port, sut->GetLeavingWarning()->GetUri().ToString()).is_null());
    const Json after = GetJson(port, confirmation);
    EXPECT_EQ(after["name"], "confirmationPopupSwitch");
    EXPECT_FALSE(after.contains("realSwitchValue"));
    EXPECT_FALSE(after.contains("restrictionReason"));
    // Taking the switch out by hand shows that the server can withdraw it; the timeout above did
    // not.
    sut->GetServer()->Remove(sut->GetConfirmationSwitch());
    EXPECT_TRUE(GetJson(port, confirmation).is_null());
}

TEST_F(RollingAbilityTest, PostWritesTheRawValueOfEachSwitchValue) {
    // The switches are created by the first reception, so one has to come before the POST, even
    // with zero bytes.
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    struct Case {
        const char* value;
        std::uint8_t raw;
    };
    // Consecutive raw values differ: 1, 0, 2. A 0 for active therefore shows a real write, because
    // the buffer held 1 from the case before.
    const Case cases[] = {{"notActive", 1}, {"active", 0}, {"notInUse", 2}};
    for (const auto& c : cases) {
        // Each switch has its own transmit PDU, 5 for the confirmation and 6 for the rolling
        // ability, so a value written to the wrong one is noticed.
        for (auto [element, txPdu] : {std::pair{sut->GetConfirmationSwitch(), PduIdType{5}},
                                      std::pair{sut->GetRollingAbilitySwitch(), PduIdType{6}}}) {
            auto result = Post(element->GetUri().ToString(), std::string(R"({"switchValue":")") + c.value + "\"}");
            // Stops the test when no answer came, since the next line reads through the result.
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 200) << c.value;
            EXPECT_EQ(TxBuffer(txPdu).at(0), c.raw) << c.value;
            EXPECT_EQ(GetJson(port, element->GetUri().ToString())["switchValue"], c.value);
        }
    }
    // A body may carry an id, the element's own or another one; the element keeps its id.
    const auto element = sut->GetRollingAbilitySwitch();
    const std::string own = element->GetUuid().ToString();
    // PDU 6 still holds 2 from the last case above, so the 1 expected after the first of these
    // posts proves that it was written.
    for (const std::string& id : {own, ara::rest::Uuid::MakeV4().ToString()}) {
        auto result = Post(element->GetUri().ToString(), R"({"id":")" + id + R"(","switchValue":"notActive"})");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 200) << id;
        EXPECT_EQ(TxBuffer(6).at(0), 1U) << id;
        // Compared with the element's own id in both turns: the foreign id is accepted in the body
        // and then ignored.
        EXPECT_EQ(GetJson(port, element->GetUri().ToString())["id"], own);
    }
}

TEST_F(RollingAbilityTest, RejectedPostsAnswerTheirErrorAndWriteNothing) {
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    const std::string path = sut->GetRollingAbilitySwitch()->GetUri().ToString();
    const std::string id = sut->GetRollingAbilitySwitch()->GetUuid().ToString();
    struct Case {
        std::string body;
        int status;
        const char* text;
    };
    // A body with a missing or an extra parameter gives 409, and a body with a wrong type, a value
    // outside the enum or broken JSON gives 400. An id next to the other parameters does not
    // change the outcome.
    const Case cases[] = {
        {R"({"id":")" + id + R"("})", 409, "Conflict: required parameter(s) missing"},
        {R"({"switchValue":"active","name":"x"})", 409, "Conflict: not allowed parameter(s) included"},
        {R"({"id":")" + id + R"(","switchValue":"active","name":"x"})", 409,
         "Conflict: not allowed parameter(s) included"},
        {R"({"switchValue":1})", 400, "Bad Message"},
        {R"({"id":")" + id + R"(","switchValue":"on"})", 400, "Bad Request: value not in allowed range"},
        {R"({"switchValue":"on"})", 400, "Bad Request: value not in allowed range"},
        {R"({"switchValue":)", 400, ""},
    };
    // The transmit buffer is compared as a whole with this copy, so a change in any of its bytes
    // would be seen.
    const auto before = TxBuffer(6);
    for (const auto& c : cases) {
        auto result = Post(path, c.body);
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        EXPECT_NE(result->body.find(c.text), std::string::npos) << c.body << " -> " << result->body;
        EXPECT_EQ(TxBuffer(6), before) << c.body;
        // Receptions fill realSwitchValue and not switchValue, so the property is absent until a
        // POST succeeds; a rejected one must not create it.
        EXPECT_FALSE(sut->GetRollingAbilitySwitch()->HasField("switchValue")) << c.body;
    }
}

TEST_F(RollingAbilityTest, FailedWriteIsAnErrorAndLeavesTheElement) {
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    {
        asr::StackLock const lock;
        Com_IpduGroupVector none{};
        // An emptied vector names no I-PDU group, and handing it to Com_IpduGroupControl stops the
        // groups, so the write that follows cannot succeed. FALSE asks for no re-initialisation.
        Com_ClearIpduGroupVector(none);
        Com_IpduGroupControl(none, FALSE);
    }
    // Sent after the block above has released the stack lock, so the lock is not held while the
    // server handles the request.
    auto result = Post(sut->GetConfirmationSwitch()->GetUri().ToString(), R"({"switchValue":"notActive"})");
    ASSERT_TRUE(result);
    EXPECT_GE(result->status, 500);
    // The element must not show a value that was not sent, so a failed write leaves switchValue
    // unset.
    EXPECT_FALSE(sut->GetConfirmationSwitch()->HasField("switchValue"));
}

TEST(RollingAbilityTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    namespace ra = teka::server::rolling_ability;
    // Compared character by character with the interface text, so the spelling and the double
    // blank at the end are part of the expectation and must not be tidied up.
    const std::string switches =
        "Contains all necessary switches and configurations with different states for this service. The possible "
        "configuration values have to be defined for each switch within the switchconfiguration. With the "
        "confimationPopupSwitch the customer can choose whether a popup is shown or not after N-gear is engaged. "
        "With the rollingAbilitySwitch the customer can request a rolling ability popup one-off.  ";
    const std::string notifications =
        "This resource is modeled according to a pattern agreed between communication server and driver "
        "notification handler. Its purpose is to relay notification requests of functions, which can only "
        "communicate signal based to the driver notification handler. This resource should only be subscribed by "
        "the driver notification handler and contains one object per signal, which can be a trigger condition for "
        "driver notifications.";
    const std::string views =
        "To visualize a rolling ability popup triggered from an external event. An object contains the "
        "visualisation information for the popup. There are two popups possible depending on whether requirements "
        "for rolling ability are fullfilled (popup with confirm button) or not (popup with notes for fulfilling "
        "requirements). ";
    // The entry for switchControls passes an extra true; it is the resource whose POST description
    // is checked further down.
    ExpectInterfaceTexts("RollingAbility", ra::RollingAbilityServiceSpec(), 5276U,
                         {{"switchControls", ra::SwitchControlsSpec(), 2302U, switches, true},
                          {"notifications", ra::NotificationsSpec(), 1615U, notifications},
                          {"views", ra::ViewsSpec(), 1251U, views}});
    const OrderedJson switchControls = ParseOrdered(ra::SwitchControlsSpec())["switchControls"];
    const OrderedJson notes = ParseOrdered(ra::NotificationsSpec())["notifications"];
    const OrderedJson view = ParseOrdered(ra::ViewsSpec())["views"];
    // Three properties share this list: two use it directly, and switchValueConfiguration uses it
    // for the items of its array.
    const std::string values = R"(["active","notActive","notInUse"])";
    // clang-format off
    ExpectModel(switchControls, "switchControls", "switchControlObject", {
        {"id",                       R"({"type":"string","format":"uuid"})"},
        {"uri",                      R"({"type":"string","format":"uri"})"},
        {"name",                     R"({"type":"string","enum":["confirmationPopupSwitch","rollingAbilitySwitch"]})"},
        {"switchValue",              R"({"type":"string","enum":)" + values + "}"},
        {"realSwitchValue",          R"({"type":"string","enum":)" + values + "}"},
        {"switchValueConfiguration", R"({"type":"array","items":{"type":"string","enum":)" + values + "}}"},
        {"restrictionReason",        R"({"type":"string","enum":["noReason","temporaryNotAvailable"]})"},
    }, "The identifier of the switchControls object");
    ExpectModel(notes, "notifications", "notificationObject", {
        {"id",    R"({"type":"string","format":"uuid"})"},
        {"uri",   R"({"type":"string","format":"uri"})"},
        {"name",  R"({"type":"string"})"},
        {"type",  R"({"type":"string","enum":["vehicleLeavingWarning","warningRollingAbilityMode"]})"},
        {"value", R"({"type":"integer","minimum":0,"maximum":255})"},
    });
    ExpectModel(view, "views", "viewObject", {
        {"id",      R"({"type":"string","format":"uuid"})"},
        {"uri",     R"({"type":"string","format":"uri"})"},
        {"name",    R"({"type":"string","enum":["nGearEngaged"]})"},
        {"content", R"({"type":"string","enum":["initOrNoRequest","requestedRequirementsMissing",)"
                    R"("requestedRequirementsFulfilled"]})"},
    }, "The identifier of the view object");
    // clang-format on
    OrderedJson post = switchControls["endpoints"]["element"]["post"];
    // switchValue is the one parameter a POST must carry, which matches the 409 for a body with
    // nothing but an id.
    EXPECT_EQ(post["required"], OrderedJson::parse(R"(["switchValue"])"));
    ASSERT_EQ(KeysOf(post["properties"]), std::vector<std::string>{"switchValue"});
    // Without the free text, what remains can be compared exactly: the type and the list of
    // values.
    post["properties"]["switchValue"].erase("description");
    EXPECT_EQ(post["properties"]["switchValue"], OrderedJson::parse(R"({"type":"string","enum":)" + values + "}"));

    const OrderedJson& switchModel = switchControls["model"]["properties"];
    auto sw = ra::SwitchControlObject::Make("s", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(switchModel["realSwitchValue"],
                               [&](const std::string& v) { sw->SetRealSwitchValue(v); });
    ExpectSetterAcceptsTheEnum(switchModel["restrictionReason"],
                               [&](const std::string& v) { sw->SetRestrictionReason(v); });
    // This setter takes a list, so each allowed text is tried as a list with one entry.
    ExpectSetterAcceptsTheEnum(switchModel["switchValueConfiguration"]["items"],
                               [&](const std::string& v) { sw->SetSwitchValueConfiguration({v}); });
    auto note = ra::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(notes["model"]["properties"]["type"], [&](const std::string& v) { note->SetType(v); });
    auto popup = ra::ViewObject::Make("v", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(view["model"]["properties"]["content"],
                               [&](const std::string& v) { popup->SetContent(v); });

    // The nodes' own descriptions differ from the texts: blanks after some full stops are missing.
    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<RollingAbilityServer>("rolling_ability", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetRollingAbility(), "/RollingAbility", "RollingAbility",
               "This specification describes the RollingAbility service", true);
    std::string switchesNode = switches;
    // "engaged." has 8 characters, so the offset 8 points at the blank behind it, and the result
    // reads "engaged.With". The phrase must occur in the text: for a missing one find returns
    // npos, and npos + 8 wraps round to 7.
    switchesNode.erase(switchesNode.find("engaged. ") + 8, 1);
    // The same step with 20, the length of "switchconfiguration." with its full stop. The position
    // is searched anew, so the blank erased before does not disturb it.
    switchesNode.erase(switchesNode.find("switchconfiguration. ") + 20, 1);
    std::string viewsNode = views;
    // "popup." has 6 characters; find stops at the first place where a full stop and a blank
    // follow the word, ahead of "There are two popups".
    viewsNode.erase(viewsNode.find("popup. ") + 6, 1);
    ExpectNode(*server->GetRollingAbilitySwitchControls(), "/RollingAbility/switchControls", "switchControls",
               switchesNode, false);
    ExpectNode(*server->GetRollingAbilityNotifications(), "/RollingAbility/notifications", "notifications",
               notifications, false);
    ExpectNode(*server->GetRollingAbilityViews(), "/RollingAbility/views", "views", viewsNode, false);
}

// Has no fixture, so the test starts Com, destroys the service and stops Com itself, in that
// order.
TEST(DrivingProfileSelectionTest, ModesAndNotificationsFollowPdu70AndLeaveOnTimeout) {
    StartCom();
    ConfigFile conf;
    auto sut = std::make_shared<driving_profile_selection_s2t_service::DrivingProfileSelectionService>(
        "driving_profile_selection", conf.Path());
    const std::uint16_t port = sut->GetServer()->GetPort();
    // 660 byte 0, 661 byte 1, 662 low nibble of byte 2, 663 byte 3.
    Receive(*sut, 70, {4, 0, 13, 19});
    const std::string mode = sut->GetCurrentMode()->GetUri().ToString();
    // Raw 4 becomes offroad_vintrax, which is also entry 4, counted from zero, in the value list
    // of the tree test below.
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, mode), "value", std::string()) == "offroad_vintrax"; }));
    // Signal 662 is the low nibble of byte 2, and 13 fits into its four bits, so the number
    // arrives as sent.
    EXPECT_EQ(GetJson(port, sut->GetSecondary()->GetUri().ToString())["value"], 13);
    // Both driving mode elements come from this single PDU, so they appear together and the
    // timeout below removes them together.
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/drivingModes")["elements"].size(), 2U);
    Timeout(*sut, 70);
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/drivingModes")["elements"].size(), 0U);
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/notifications")["elements"].size(), 0U);
    sut.reset();
    StopCom();
}

TEST(DrivingProfileSelectionTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    namespace dps = teka::server::driving_profile_selection;
    const std::string modes =
        "The resource drivingModes contains information regarding the currently set driving modes in the driving "
        "profile selection master.";
    // Differs in a few words from the text of the same resource in the rolling ability service, so
    // the two constants cannot be merged.
    const std::string notifications =
        "This resource is modeled according to a pattern agreed between communication server and driver "
        "notification handler. Its purpose is to relay notification requests of functions, which can on "
        "communicate signal based to the driver notification hander. This resource should only be subscribed by "
        "the driver notification handler and contains one object per signal, which can be a trigger condition for "
        "driver notifications.";
    ExpectInterfaceTexts("DrivingProfileSelection", dps::DrivingProfileSelectionServiceSpec(), 4094U,
                         {{"drivingModes", dps::DrivingModesSpec(), 1758U, modes},
                          {"notifications", dps::NotificationsSpec(), 2209U, notifications}});
    const OrderedJson drivingModes = ParseOrdered(dps::DrivingModesSpec())["drivingModes"];
    const OrderedJson notes = ParseOrdered(dps::NotificationsSpec())["notifications"];
    // clang-format off
    ExpectModel(drivingModes, "drivingModes", "drivingModeObject", {
        {"id",    R"({"type":"string","format":"uuid"})"},
        {"uri",   R"({"type":"string","format":"uri"})"},
        {"name",  R"({"type":"string"})"},
        {"type",  R"({"type":"string","enum":["CurrentDrivingProfile","TargetProfileLiveTip"]})"},
        {"value", R"({"type":"string","enum":["reserved","comfort","auto_normal","dynamic_sport",)"
                  R"("offroad_vintrax","efficiency","race","individual","range","lift","offroad_level_2",)"
                  R"("offroad_level_3","offroad_level_4","offroad_level_5","offroad_level_6","hybrid_sport",)"
                  R"("torque_vectoring","racetrack","adaptive","traction"]})"},
    });
    ExpectModel(notes, "notifications", "notificationObject", {
        {"id",    R"({"type":"string","format":"uuid"})"},
        {"uri",   R"({"type":"string","format":"uri"})"},
        {"name",  R"({"type":"string"})"},
        {"type",  R"({"type":"string","enum":["PrimaryNotifications","SecondaryNotifications"]})"},
        {"value", R"({"type":"integer","minimum":0,"maximum":255})"},
    });
    // clang-format on
    const OrderedJson& modeModel = drivingModes["model"]["properties"];
    // As in the other tree tests, the element stands alone; no reception and no server is needed
    // to try its setters.
    auto mode = dps::DrivingModeObject::Make("m", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(modeModel["type"], [&](const std::string& v) { mode->SetType(v); });
    ExpectSetterAcceptsTheEnum(modeModel["value"], [&](const std::string& v) { mode->SetValue(v); });
    auto note = dps::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    ExpectSetterAcceptsTheEnum(notes["model"]["properties"]["type"], [&](const std::string& v) { note->SetType(v); });

    ConfigFile conf;
    // The server is built without its service, so nothing subscribes to PDUs and the nodes can be
    // inspected without Com.
    auto server = ara::rest::MakeSharedPointer<DrivingProfileSelectionServer>("driving_profile_selection", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetDrivingProfileSelection(), "/DrivingProfileSelection", "DrivingProfileSelection",
               "This specification describes the DrivingProfileSelection service", true);
    ExpectNode(*server->GetDrivingProfileSelectionDrivingModes(), "/DrivingProfileSelection/drivingModes",
               "drivingModes", modes, false);
    ExpectNode(*server->GetDrivingProfileSelectionNotifications(), "/DrivingProfileSelection/notifications",
               "notifications", notifications, false);
}

// Hides the service type behind PduReceiver, so services of different classes fit into one table.
// Nothing is built until the returned function is called, which lets the test start its log
// capture first. The path is copied into the function; the name is kept as a pointer and must
// therefore be a string literal or live as long.
template <typename Service>
std::function<std::shared_ptr<PduReceiver>()> Builder(const std::string& path, const char* name) {
    return [path, name] { return std::make_shared<Service>(name, path); };
}

// The traces quote the service's own signatures: constructor and destructor around the offer and
// the withdrawal, OnPduReceived on a reception and initObjects on the first one.
TEST(RestServiceTraceTest, TracesQuoteEachServicesSignatures) {
    ConfigFile conf;
    // The context is the log context the lines are counted under. The namespace and the class name
    // are put together into the signature that the trace should quote.
    struct Case {
        const char* context;
        const char* ns;
        const char* service;
        std::function<std::shared_ptr<PduReceiver>()> make;
    };
    const std::string path = conf.Path();
    const Case cases[] = {
        {"AT", "authentic_time_s2t_service", "AuthenticTimeService",
         Builder<authentic_time_s2t_service::AuthenticTimeService>(path, "authentic_time")},
        {"CrC", "cruise_control_s2t_service", "CruiseControlService",
         Builder<cruise_control_s2t_service::CruiseControlService>(path, "cruise_control")},
        {"DPS", "driving_profile_selection_s2t_service", "DrivingProfileSelectionService",
         Builder<driving_profile_selection_s2t_service::DrivingProfileSelectionService>(path,
                                                                                        "driving_profile_selection")},
        {"P", "powertrain_s2t_service", "PowertrainService",
         Builder<powertrain_s2t_service::PowertrainService>(path, "powertrain")},
        {"RA", "rolling_ability_s2t_service", "RollingAbilityService",
         Builder<rolling_ability_s2t_service::RollingAbilityService>(path, "rolling_ability")},
        {"DR", "driving_range_s2t_service", "DrivingRangeService",
         Builder<driving_range_s2t_service::DrivingRangeService>(path, "driving_range")},
        {"AWV", "awv_s2t_service", "AWVService", Builder<awv_s2t_service::AWVService>(path, "awv")},
        {"LA", "lane_assist_s2t_service", "LaneAssistService",
         Builder<lane_assist_s2t_service::LaneAssistService>(path, "lane_assist")},
        {"CB", "car_body_s2t_service", "CarBodyService",
         Builder<car_body_s2t_service::CarBodyService>(path, "car_body")},
        {"CC", "clamp_control_s2t_service", "ClampControlService",
         Builder<clamp_control_s2t_service::ClampControlService>(path, "clamp_control")},
        {"I", "immobilizer_s2t_service", "ImmobilizerService",
         Builder<immobilizer_s2t_service::ImmobilizerService>(path, "immobilizer")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        // For the powertrain this gives "powertrain_s2t_service::PowertrainService::", and the
        // constructor line repeats the class name behind it.
        const std::string scope = std::string(c.ns) + "::" + c.service + "::";
        const std::string constructor = scope + c.service + "(const StringView&, const StringView&)";
        const std::string destructor = "virtual " + scope + "~" + c.service + "()";
        // Created before the service and still alive after it, so it sees the constructor's lines
        // as well as the destructor's. A new capture per service keeps the counts apart.
        ara::log::testing::LogCapture capture;
        {
            // The inner block ends before the counting, because the destructor's two lines are
            // written when the service goes. The lock is declared after the service and is
            // therefore released before the destructor runs.
            const auto sut = c.make();
            asr::StackLock const lock;
            // Even an id that none of these services receives makes the first call create the
            // objects, so the initObjects trace can be checked without a real payload.
            sut->OnPduReceived(1, false);  // no PDU of these services
        }
        for (const std::string& line :
             {"Entry point: " + constructor, "End point: " + constructor, "Entry point: " + destructor,
              "End point: " + destructor, "virtual void " + scope + "OnPduReceived(PduIdType, ara::stdtypes::Boolean)",
              "void " + scope + "initObjects()"}) {
            // Exactly one line each: a second initObjects or a doubled trace fails just as a
            // missing line does.
            EXPECT_EQ(capture.Count(line, c.context), 1U) << line;
        }
    }
}

}  // namespace

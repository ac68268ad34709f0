/*
 * Sends PDUs 79 to 82 to the clamp control service and checks that each one adds and fills just
 * the elements it feeds, how raw values become texts, and that a timeout clears both the fields
 * and the memory of the last raw values. Expectations address members by index, in the fixed order
 * of three clamps, four notifications and the special state. The final test compares the published
 * interface texts with the setters of the model objects and with the nodes of an initialised
 * server.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/clamp_control/clamp_control_service.h"

namespace {

using namespace rest_services_test;
namespace clc = teka::server::clamp_control;
using Names = std::vector<std::string>;

// Member order: Clamp15, ClampS, Clamp75_X, the four notifications, the special state.
constexpr std::size_t kClamp15 = 0, kClampS = 1, kClamp75X = 2, kDriverInfo = 5, kSpecialState = 7;

class ClampControlTest : public DirectServiceTest<clamp_control_s2t_service::ClampControlService> {
protected:
    ClampControlTest() : DirectServiceTest("clamp_control") {}
};

TEST_F(ClampControlTest, EachPduAddsOnlyItsOwnElements) {
    ara::log::testing::LogCapture capture;
    // PDU 79 feeds three of the four notifications. The fourth, IgnitionWarning, has to wait for
    // PDU 82.
    Send(79, {{701, 1}, {700, 0}, {699, 2}});
    EXPECT_EQ(AddedLabels(capture), (Names{"WorkshopRequest", "EmergencyDeactivation", "DriverInfo"}));
    EXPECT_EQ(Served(kDriverInfo)["value"], 2);
    EXPECT_EQ(Count("/ClampControl/clamps"), 0U);
    // The special state is not in its resource yet but already carries its element id.
    EXPECT_EQ(FieldsOf(kSpecialState), Names{"elementId"});
    // Forgets the three labels from PDU 79, so the next list starts with PDU 80.
    capture.Clear();
    Send(80, {{705, 1}});
    Send(81, {{706, 1}, {707, 0}});
    Send(82, {{708, 2}});
    // The labels follow the order of reception. PDU 80 adds two elements, Clamp75_X and the
    // special state with label "1", although only the clamp's signal was given a value.
    EXPECT_EQ(AddedLabels(capture), (Names{"Clamp75_X", "1", "Clamp15", "ClampS", "IgnitionWarning"}));
    EXPECT_EQ(Served(kClamp75X)["isSwitchedOn"], true);
    EXPECT_EQ(Served(kClampS)["isSwitchedOn"], false);
    EXPECT_EQ(Served(kSpecialState)["elementId"], 1);
    EXPECT_EQ(GetJson(port, "/ClampControl")["versions"], Json::array({"0.4.0"}));
}

// Raw values without a text warn and leave the property as it was; the special state is still
// added and committed.
TEST_F(ClampControlTest, TheSpecialStateMapsItsRawValues) {
    struct Step {
        unsigned requesting, status, immobilizer;
        const char *requestingText, *statusText, *immobilizerText;  // nullptr: absent
        // Signals expected to be reported as unmapped in this step.
        std::vector<unsigned> warned;
    };
    // The rows run on one service and depend on their order. Raw 12 has no requesting function: in
    // the first row nothing came before, so the property is absent, while in the third row "error"
    // from raw 31 stays. In the second row immobilizer raw 3 is unmapped and "limited" from the
    // first row stays. In the last row each value has a text, so the log carries no warning.
    const Step steps[] = {
        {12, 3, 2, nullptr, "error", "limited", {702}},
        {31, 0, 3, "error", "init", "limited", {704}},
        {12, 1, 0, "error", "transitionNewState", "none", {702}},
        {11, 2, 1, "ignitionBypass", "active", "unlimited", {}},
    };
    for (const auto& step : steps) {
        ara::log::testing::LogCapture capture;
        Send(80, {{702, step.requesting}, {703, step.status}, {704, step.immobilizer}});
        const Json state = Served(kSpecialState);
        // Stops the test here if the special state is not served, as the property checks below
        // need an object.
        ASSERT_TRUE(state.is_object()) << step.requesting;
        const std::pair<const char*, const char*> expected[] = {{"requestingFunction", step.requestingText},
                                                                {"functionStatus", step.statusText},
                                                                {"immobilizerRequest", step.immobilizerText}};
        for (const auto& [property, text] : expected) {
            EXPECT_EQ(state.contains(property), text != nullptr) << property << " " << step.requesting;
            // A null text means the property must be absent, so there is nothing to compare and
            // the null pointer must not be used as a string.
            if (text != nullptr) {
                EXPECT_EQ(state[property], text) << property;
            }
        }
        // The total limits the number of warnings; the loop below then checks that each expected
        // signal is named once.
        EXPECT_EQ(capture.Count("Could not map unknown signal value"), step.warned.size()) << step.requesting;
        for (unsigned signal : step.warned) {
            EXPECT_EQ(capture.Count("for signal:  " + std::to_string(signal)), 1U) << signal;
        }
    }
}

TEST_F(ClampControlTest, AfterATimeoutTheSameRawValuesArePublishedAgain) {
    // Raw 9, 2 and 1 stand for "autoPark", "active" and "unlimited", the texts expected again
    // after the timeout.
    Send(80, {{705, 1}, {702, 9}, {703, 2}, {704, 1}});
    TimeOut(80);
    EXPECT_EQ(Count("/ClampControl/clamps"), 0U);
    EXPECT_EQ(Count("/ClampControl/specialStates"), 0U);
    EXPECT_EQ(FieldsOf(kClamp75X), Names{"type"});
    EXPECT_EQ(FieldsOf(kSpecialState), Names{"elementId"});
    // Started after the timeout, so the labels recorded are those of elements being added back.
    ara::log::testing::LogCapture capture;
    // Repeating the same raw values is the point. A value equal to the last one normally counts as
    // unchanged and is not written; if the timeout did not reset that memory, the elements would
    // come back without their fields.
    Send(80, {{705, 1}, {702, 9}, {703, 2}, {704, 1}});
    EXPECT_EQ(AddedLabels(capture), (Names{"Clamp75_X", "1"}));
    EXPECT_EQ(Served(kClamp75X)["isSwitchedOn"], true);
    EXPECT_EQ(Served(kSpecialState)["requestingFunction"], "autoPark");
    EXPECT_EQ(Served(kSpecialState)["functionStatus"], "active");
    EXPECT_EQ(Served(kSpecialState)["immobilizerRequest"], "unlimited");
    EXPECT_EQ(FieldsOf(kClamp15), Names{"type"});  // PDU 81 never came
}

// Runs without receptions: the interface texts are parsed and compared with stand-alone model
// objects, then a server is built to check its nodes.
TEST(ClampControlTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string clamps = "Contains the status for the clamps";
    const std::string states = "Contains the output information of the ClampCoordinator";
    const std::string notifications = "Contains user notifications to be displayed";
    ExpectInterfaceTexts("ClampControl", clc::ClampControlServiceSpec(), 3924U,
                         {{"clamps", clc::ClampsSpec(), 913U, clamps},
                          {"specialStates", clc::SpecialStatesSpec(), 1610U, states},
                          {"notifications", clc::NotificationsSpec(), 1297U, notifications}});
    const OrderedJson clampModel = ParseOrdered(clc::ClampsSpec())["clamps"];
    const OrderedJson stateModel = ParseOrdered(clc::SpecialStatesSpec())["specialStates"];
    const OrderedJson noteModel = ParseOrdered(clc::NotificationsSpec())["notifications"];
    // clang-format off
    ExpectModel(clampModel, "clamps", "clampObject", {
        {"isSwitchedOn", Plain("boolean")},
        {"name",         Plain("string")},
        {"id",           Formatted("uuid")},
        {"type",         Enum(R"(["Clamp15","ClampS","Clamp75_X"])")},
        {"uri",          Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // The position of a text in the enum is not always its raw value. "autoPark" and
    // "ignitionBypass" are at 9 and 11, counted from 0, and have these raw values, but "error" is
    // at 12 and belongs to raw 31, while raw 12 has no text.
    ExpectModel(stateModel, "specialStates", "specialStateObject", {
        {"elementId",          Limited("integer", "1", "1")},
        {"requestingFunction", Enum(R"(["init","remoteStart","remoteParkAssist","intelligentParkAssist",)"
                                    R"("parkingRouteMemory","onlineRemoteUpdate","freezeProtection","clamp15Diag",)"
                                    R"("rearLidSafetyPDC","autoPark","trailerHitchAssist","ignitionBypass","error"])")},
        {"name",               Plain("string")},
        {"immobilizerRequest", Enum(R"(["none","unlimited","limited"])")},
        {"functionStatus",     Enum(R"(["init","transitionNewState","active","error"])")},
        {"id",                 Formatted("uuid")},
        {"uri",                Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // The notification value covers a whole byte, 0 to 255.
    ExpectModel(noteModel, "notifications", "notificationObject", {
        {"name",  Plain("string")},
        {"id",    Formatted("uuid")},
        {"type",  Enum(R"(["WorkshopRequest","EmergencyDeactivation","DriverInfo","IgnitionWarning"])")},
        {"uri",   Formatted("uri")},
        {"value", Limited("integer", "0", "255")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    EXPECT_EQ(stateModel["model"]["properties"]["functionStatus"]["description"].get<std::string>().back(), ' ');
    const auto empty = teka::server::detail::EmptyUri();
    // The objects belong to no server; they serve to try each published enum text on the matching
    // setter.
    auto clamp = clc::ClampObject::Make("c", ara::rest::Uuid::MakeV4(), empty);
    auto state = clc::SpecialStateObject::Make("s", ara::rest::Uuid::MakeV4(), empty);
    auto note = clc::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), empty);
    const OrderedJson& stateProperties = stateModel["model"]["properties"];
    ExpectSetterAcceptsTheEnum(clampModel["model"]["properties"]["type"],
                               [&](const std::string& v) { clamp->SetType(v); });
    ExpectSetterAcceptsTheEnum(stateProperties["requestingFunction"],
                               [&](const std::string& v) { state->SetRequestingFunction(v); });
    ExpectSetterAcceptsTheEnum(stateProperties["immobilizerRequest"],
                               [&](const std::string& v) { state->SetImmobilizerRequest(v); });
    ExpectSetterAcceptsTheEnum(stateProperties["functionStatus"],
                               [&](const std::string& v) { state->SetFunctionStatus(v); });
    ExpectSetterAcceptsTheEnum(noteModel["model"]["properties"]["type"],
                               [&](const std::string& v) { note->SetType(v); });

    // The file object is declared first and so is destroyed after the server pointer.
    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<ClampControlServer>("clamp_control", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetClampControl(), "/ClampControl", "ClampControl",
               "This specification describes the ClampControl service", true);
    ExpectNode(*server->GetClampControlClamps(), "/ClampControl/clamps", "clamps", clamps, false);
    ExpectNode(*server->GetClampControlSpecialStates(), "/ClampControl/specialStates", "specialStates", states, false);
    ExpectNode(*server->GetClampControlNotifications(), "/ClampControl/notifications", "notifications", notifications,
               false);
}

}  // namespace

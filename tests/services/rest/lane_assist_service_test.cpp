/*
 * Sends PDU 49 to the lane assist REST service and checks the six notification elements it feeds,
 * one per signal. The tests follow an element through its life: added on the first reception,
 * updated when its raw value changes, removed on timeout and added again by the next reception.
 * Results are read from the served JSON, from the event stream and from captured log lines. A
 * separate test checks the interface texts, the model and the nodes without any reception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/lane_assist/lane_assist_service.h"

namespace {

using namespace rest_services_test;
namespace la = teka::server::lane_assist;

// The elements in member order with the signal each one shows.
const std::vector<std::string> kTypes = {
    "LaneAssistNotification", "SideDependingLearningMode",      "StatusYellowLED",
    "StatusGreenLED",         "LaneAssistAccusticNotification", "LaneAssistStatusGrid"};
const unsigned kSignals[] = {418, 420, 423, 424, 417, 422};

class LaneAssistTest : public DirectServiceTest<lane_assist_s2t_service::LaneAssistService> {
protected:
    LaneAssistTest() : DirectServiceTest("lane_assist") {}
};

TEST_F(LaneAssistTest, FirstReceptionAddsTheSixElementsInMemberOrderWithTheirSignals) {
    ara::log::testing::LogCapture capture;
    // The signals are listed in the order of kTypes and carry different values, so values[i] below
    // belongs to kTypes[i] and a mixed-up mapping would fail.
    Send(49, {{418, 1}, {420, 2}, {423, 3}, {424, 255}, {417, 5}, {422, 6}});
    EXPECT_EQ(AddedLabels(capture), kTypes);
    const Json resource = GetJson(port, "/LaneAssist/notifications");
    ASSERT_EQ(resource["elements"].size(), 6U);
    const long values[] = {1, 2, 3, 255, 5, 6};  // 255: "value" has no limit
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        const Json element = Served(i);
        EXPECT_EQ(element["type"], kTypes[i]);
        EXPECT_EQ(element["value"], values[i]) << kTypes[i];
        EXPECT_EQ(element["name"], "NotificationObject");
        const std::string id = element["id"];
        EXPECT_EQ(element["uri"], "/LaneAssist/notifications/" + id);
        // A UUID is written in groups of 8-4-4-4-12 characters, so index 14 (8 + 1 + 4 + 1) is the
        // first digit of the third group, which holds the version.
        EXPECT_EQ(id.at(14), '4') << "a random version-4 UUID";
    }
    EXPECT_EQ(GetJson(port, "/LaneAssist")["versions"], Json::array({"0.2.0"}));
}

TEST_F(LaneAssistTest, AnUnchangedPduPublishesNothingAndOneChangedSignalOneUpdate) {
    // Adds the elements before the subscription, so that the later change of 424 is an update and
    // not an addition.
    Send(49, {{424, 1}});
    const test_common::SseReader events(port, "/LaneAssist/notifications");
    ASSERT_TRUE(events.WaitSubscribed());
    ara::log::testing::LogCapture capture;
    Send(49, {{424, 1}});
    // One line for each of the six signals; those not named in Send are unchanged too.
    EXPECT_EQ(capture.Count("No value changed for signal:"), 6U);
    Send(49, {{424, 2}});
    ASSERT_TRUE(events.WaitForEvents(1));
    // The unchanged reception would have come first.
    const auto seen = JsonEvents(events);
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].type, "update");
    EXPECT_EQ(seen[0].data["type"], "StatusGreenLED");
    EXPECT_EQ(seen[0].data["value"], 2);
    EXPECT_TRUE(AddedLabels(capture).empty());
}

TEST_F(LaneAssistTest, TimeoutEmptiesTheResourceAndTheNextReceptionRestoresIt) {
    Send(49, {{418, 7}, {422, 9}});
    ara::log::testing::LogCapture capture;
    TimeOut(49);
    EXPECT_EQ(capture.Count("Inside Timeout for LDW_02", "LA"), 1U);
    EXPECT_EQ(Count("/LaneAssist/notifications"), 0U);
    for (std::size_t i = 0; i < kTypes.size(); ++i) {
        // The type belongs to the element itself and outlives the timeout, while the value is
        // gone.
        EXPECT_EQ(FieldsOf(i), std::vector<std::string>{"type"}) << kTypes[i];
    }
    TimeOut(49);  // nothing left to remove
    EXPECT_EQ(Count("/LaneAssist/notifications"), 0U);

    // Unchanged raw values are published again, and every element is added again.
    Send(49, {{418, 7}, {422, 9}});
    // The capture began before the timeout, so an exact match with kTypes also shows that neither
    // timeout added an element.
    EXPECT_EQ(AddedLabels(capture), kTypes);
    EXPECT_EQ(Served(0)["value"], 7);
    EXPECT_EQ(Served(5)["value"], 9);
    // Signal 424 was not named in Send and arrives as 0; its element is served with that 0 rather
    // than without a value.
    EXPECT_EQ(Served(3)["value"], 0);
}

TEST(LaneAssistTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    // The service text contains the whole resource description, so a change in the length of the
    // latter alters both counts.
    ExpectInterfaceTexts("LaneAssist", la::LaneAssistServiceSpec(), 1218U,
                         {{"notifications", la::NotificationsSpec(), 1116U, generated}});
    const OrderedJson notes = ParseOrdered(la::NotificationsSpec())["notifications"];
    // clang-format off
    ExpectModel(notes, "notifications", "notificationObject", {
        {"name",  Plain("string")},
        {"id",    Formatted("uuid")},
        {"type",  Enum(R"(["LaneAssistNotification","SideDependingLearningMode","StatusYellowLED","StatusGreenLED",)"
                       R"("LaneAssistAccusticNotification","LaneAssistStatusGrid"])")},
        {"uri",   Formatted("uri")},
        {"value", Plain("integer")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    auto note = la::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    // Tries each of the six listed types and then one that is not listed, which must throw
    // std::domain_error.
    ExpectSetterAcceptsTheEnum(notes["model"]["properties"]["type"], [&](const std::string& v) { note->SetType(v); });

    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<LaneAssistServer>("lane_assist", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetLaneAssist(), "/LaneAssist", "LaneAssist",
               "This specification describes the LaneAssist service", true);
    ExpectNode(*server->GetLaneAssistNotifications(), "/LaneAssist/notifications", "notifications", generated, false);
}

}  // namespace

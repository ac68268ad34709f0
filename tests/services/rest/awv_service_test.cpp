/*
 * Feeds PDU 44 with raw signal values into the AWV service and compares the served JSON, the log
 * and the resource counts with what should follow. Send and TimeOut drive the service; Served and
 * FieldsOf look members up by index, so kInfo and the order of kAwvTypes tie the expectations to
 * the member order. The last test needs no reception: it holds the published interface texts
 * against the setters of the model objects and against the node tree of an initialised server, so
 * that text and code stay in step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/awv/awv_service.h"

namespace {

using namespace rest_services_test;
namespace awv = teka::server::awv;

constexpr std::size_t kInfo = 0;  // then the five notifications
// The order matters: entry i is expected at member index 1 + i and pairs with values[i] in the
// first test. The texts are part of the served interface and have to match the type enum in the
// tree test letter for letter.
const std::vector<std::string> kAwvTypes = {
    "StoppingDistanceShortiningWarning", "StoppingDistanceShortiningNotification",
    "VehicleIntervalWarningPrimaryNotification", "VehicleIntervalWarningSecondaryNotification",
    "StoppingDistanceShorteningWarningDirection"};
constexpr const char* kCameraIdRejected = "Domain Error in SetVal_ValType :  Value out of range  for signal:  335";

class AWVTest : public DirectServiceTest<awv_s2t_service::AWVService> {
protected:
    AWVTest() : DirectServiceTest("awv") {}
};

TEST_F(AWVTest, FirstReceptionAddsTheInfoElementFirstThenTheNotifications) {
    ara::log::testing::LogCapture capture;
    Send(44, {{335, 5}, {331, 2}, {328, 6}, {329, 7}, {332, 3}, {333, 255}, {334, 4}});
    // The info element is logged under its element id, the notifications under their type texts.
    std::vector<std::string> added{"1"};
    added.insert(added.end(), kAwvTypes.begin(), kAwvTypes.end());
    EXPECT_EQ(AddedLabels(capture), added);
    const Json info = Served(kInfo);
    EXPECT_EQ(info["elementId"], 1);
    EXPECT_EQ(info["cameraObjectIdValueType"], "PhysicalValue");
    EXPECT_EQ(info["cameraObjectId"], 5);
    EXPECT_EQ(info["timeGap"], 2);
    EXPECT_EQ(info["uri"], "/AWV/info/" + info["id"].get<std::string>());
    // Raw values of signals 328, 329, 332, 333 and 334, in the order of kAwvTypes. The 255 shows
    // that a full byte arrives unchanged.
    const long values[] = {6, 7, 3, 255, 4};
    for (std::size_t i = 0; i < kAwvTypes.size(); ++i) {
        EXPECT_EQ(Served(1 + i)["type"], kAwvTypes[i]);
        EXPECT_EQ(Served(1 + i)["value"], values[i]) << kAwvTypes[i];
    }
    EXPECT_EQ(GetJson(port, "/AWV")["versions"], Json::array({"0.3.1"}));
}

// Raw 0 is "Init" and no id: the element refuses it and an id already shown stays. While no id was
// ever accepted, the same raw 0 is converted (and the refusal logged) again at every reception.
TEST_F(AWVTest, CameraObjectIdZeroIsInitAndKeepsTheLastId) {
    struct Step {
        unsigned raw;
        const char* valueType;
        long id;  // < 0: absent
        std::size_t rejected;
    };
    // The rows build on each other. Raw 7 is the first accepted id; the following 0 is a change,
    // so it is converted, refused and logged once while 7 stays. The second 0 after that equals
    // the previous raw value and an id has been accepted before, so nothing is converted and
    // nothing logged.
    const Step steps[] = {
        {0, "Init", -1, 1}, {0, "Init", -1, 1}, {7, "PhysicalValue", 7, 0}, {0, "Init", 7, 1}, {0, "Init", 7, 0}};
    for (const auto& step : steps) {
        // A new capture for each step limits the rejection count to that one reception.
        ara::log::testing::LogCapture capture;
        Send(44, {{335, step.raw}, {331, 1}});
        const Json info = Served(kInfo);
        EXPECT_EQ(info["cameraObjectIdValueType"], step.valueType) << step.raw;
        EXPECT_EQ(info.contains("cameraObjectId"), step.id >= 0) << step.raw;
        if (step.id >= 0) {
            EXPECT_EQ(info["cameraObjectId"], step.id);
        }
        EXPECT_EQ(capture.Count(kCameraIdRejected, "AWV"), step.rejected) << step.raw;
    }
}

TEST_F(AWVTest, TimeoutKeepsOnlyTheElementIdAndTheTypes) {
    Send(44, {{335, 5}, {331, 2}, {328, 1}});
    ara::log::testing::LogCapture capture;
    TimeOut(44);
    EXPECT_EQ(capture.Count("Inside Timeout for AWV_02", "AWV"), 1U);
    EXPECT_EQ(Count("/AWV/info"), 0U);
    EXPECT_EQ(Count("/AWV/notifications"), 0U);
    // The members outlive their removal from the resource: both counts are 0, yet their remaining
    // fields can still be read by index.
    EXPECT_EQ(FieldsOf(kInfo), std::vector<std::string>{"elementId"});
    for (std::size_t i = 0; i < kAwvTypes.size(); ++i) EXPECT_EQ(FieldsOf(1 + i), std::vector<std::string>{"type"});
}

TEST(AWVTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    ExpectInterfaceTexts(
        "AWV", awv::AWVServiceSpec(), 3213U,
        {{"notifications", awv::NotificationsSpec(), 1958U, generated}, {"info", awv::InfoSpec(), 1168U, generated}});
    const OrderedJson notes = ParseOrdered(awv::NotificationsSpec())["notifications"];
    const OrderedJson info = ParseOrdered(awv::InfoSpec())["info"];
    // clang-format off
    ExpectModel(notes, "notifications", "notificationObject", {
        {"name",  Plain("string")},
        {"id",    Formatted("uuid")},
        {"type",  Enum(R"(["StoppingDistanceShortiningWarning","StoppingDistanceShortiningNotification",)"
                       R"("VehicleIntervalWarningPrimaryNotification","VehicleIntervalWarningSecondaryNotification",)"
                       R"("StoppingDistanceShorteningWarningDirection"])")},
        {"uri",   Formatted("uri")},
        {"value", Plain("integer")},
    }, "", DescriptionKey::kListed);
    ExpectModel(info, "info", "infoObject", {
        {"elementId",               Plain("integer")},
        {"cameraObjectId",          Limited("integer", "1", "255")},
        {"timeGap",                 Plain("integer")},
        {"name",                    Plain("string")},
        {"cameraObjectIdValueType", Enum(R"(["Init","PhysicalValue"])")},
        {"id",                      Formatted("uuid")},
        {"uri",                     Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    const auto empty = teka::server::detail::EmptyUri();
    auto note = awv::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), empty);
    auto element = awv::InfoObject::Make("i", ara::rest::Uuid::MakeV4(), empty);
    // Takes the allowed texts from the published model instead of a second list, so an enum entry
    // the setter does not know shows up here.
    ExpectSetterAcceptsTheEnum(notes["model"]["properties"]["type"], [&](const std::string& v) { note->SetType(v); });
    ExpectSetterAcceptsTheEnum(info["model"]["properties"]["cameraObjectIdValueType"],
                               [&](const std::string& v) { element->SetCameraObjectIdValueType(v); });
    // These are the values just outside the published limits 1 and 255. Called directly, outside a
    // conversion, the setter throws.
    for (long id : {0L, 256L}) EXPECT_THROW(element->SetCameraObjectId(id), std::domain_error) << id;
    EXPECT_NO_THROW(element->SetCameraObjectId(255));
    // The object was made with an empty URI, so the path must come from its resource and its own
    // uuid.
    EXPECT_EQ(element->GetUri().ToString(), "/AWV/info/" + element->GetUuid().ToString());

    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<AWVServer>("awv", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetAWV(), "/AWV", "AWV", "This specification describes the AWV service", true);
    ExpectNode(*server->GetAWVNotifications(), "/AWV/notifications", "notifications", generated, false);
    ExpectNode(*server->GetAWVInfo(), "/AWV/info", "info", generated, false);
}

}  // namespace

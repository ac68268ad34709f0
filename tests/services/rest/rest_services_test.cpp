#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "rest_services_test_support.h"
#include "services/rest/authentic_time/authentic_time_service.h"
#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"
#include "services/rest/rolling_ability/rolling_ability_service.h"

namespace {

// A member of a served element, or `fallback` while the element is not served (a null body).
template <typename T>
T MemberOr(const nlohmann::json& body, const char* member, T fallback) {
    return body.is_object() ? body.value(member, fallback) : fallback;
}

using namespace rest_services_test;
using Json = nlohmann::json;

Json GetJson(std::uint16_t port, const std::string& path) {
    const std::string body = Get(port, path);
    return body.empty() ? Json() : Json::parse(body, nullptr, false);
}

// PDU 68: unix dates 630/631 (4 bytes), years 632/633 (2 bytes), then one byte each:
// auth day..second 634..638, quality 639, current day..second 640..644.
std::vector<uint8_t> Pdu68(std::uint8_t quality, std::uint8_t currentDay) {
    std::vector<uint8_t> b(23, 0);
    b[8] = 0xe8; b[9] = 0x07; b[10] = 0xe8; b[11] = 0x07;  // year bytes; value checked via Com below
    for (int i = 12; i <= 16; ++i) b[i] = 1;
    b[17] = quality;
    for (int i = 18; i <= 22; ++i) b[i] = 1;
    b[18] = currentDay;
    return b;
}

class AuthenticTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartCom();
        sut = std::make_shared<authentic_time_s2t_service::AuthenticTimeService>("authentic_time", conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    std::string CurrentPath() const { return sut->GetCurrent()->GetUri().ToString(); }

    ConfigFile conf;
    std::shared_ptr<authentic_time_s2t_service::AuthenticTimeService> sut;
    std::uint16_t port = 0;
};

TEST_F(AuthenticTimeTest, ReceptionPublishesBothElementsAndTimeoutRemovesThem) {
    EXPECT_EQ(GetJson(port, "/AuthenticTime/times")["elements"].size(), 0U);
    Receive(*sut, 68, Pdu68(7, 15));
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 15; }));
    std::uint16_t year = 0;
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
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
    EXPECT_FALSE(sut->GetCurrent()->HasField("day"));
    EXPECT_TRUE(sut->GetCurrent()->HasField("type"));

    // The next reception restarts sampling and rewrites the unchanged values.
    Receive(*sut, 68, Pdu68(7, 15));
    EXPECT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 15; }));
}

TEST_F(AuthenticTimeTest, QualityInitSetsAvailableOnlyAndSubscriberHearsTheChange) {
    ara::log::testing::LogCapture capture;
    Receive(*sut, 68, Pdu68(255, 3));
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, CurrentPath()), "day", 0L) == 3; }));
    const Json current = GetJson(port, CurrentPath());
    EXPECT_EQ(current["available"], "Init");
    EXPECT_FALSE(current.contains("quality"));
    EXPECT_GE(capture.Count("Domain Error in SetVal_ValType"), 2U);

    std::string events;
    std::mutex eventsMutex;
    std::atomic<bool> stop{false};
    auto client = Client(port);
    std::thread reader([&] {
        client.Get(CurrentPath(), httplib::Headers{{"Accept", "text/event-stream"}}, [&](const char* data, size_t size) {
            std::lock_guard<std::mutex> const lock(eventsMutex);
            events.append(data, size);
            return !stop.load();
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Receive(*sut, 68, Pdu68(255, 4));  // sampling runs; the next pass picks the change up
    const bool heard = Eventually([&] {
        std::lock_guard<std::mutex> const lock(eventsMutex);
        return events.find("\"day\":4") != std::string::npos;
    });
    stop = true;
    client.stop();
    reader.join();
    EXPECT_TRUE(heard);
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
    httplib::Result Post(const std::string& path, const std::string& body) {
        auto client = Client(port);
        return client.Post(path, body, "application/json");
    }

    ConfigFile conf;
    std::shared_ptr<rolling_ability_s2t_service::RollingAbilityService> sut;
    std::uint16_t port = 0;
};

TEST_F(RollingAbilityTest, SamplingPublishesAndTimeoutKeepsOnlyTheSwitches) {
    // 878 view content, 879/881 notification values, 880 switch state; 882/883 in byte 4.
    Receive(*sut, 86, {2, 1, 2, 2, 0x04 | 0x01});
    const std::string confirmation = sut->GetConfirmationSwitch()->GetUri().ToString();
    const std::string view = sut->GetView()->GetUri().ToString();
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, view), "content", std::string()) == "requestedRequirementsFulfilled"; }));
    const Json sw = GetJson(port, confirmation);
    EXPECT_EQ(sw["name"], "confirmationPopupSwitch");
    EXPECT_EQ(sw["realSwitchValue"], "notInUse");
    EXPECT_EQ(sw["restrictionReason"], "temporaryNotAvailable");
    EXPECT_EQ(sw["switchValueConfiguration"], Json::array({"active", "notActive", "notInUse"}));
    EXPECT_EQ(GetJson(port, sut->GetRollingAbilitySwitch()->GetUri().ToString())["realSwitchValue"], "notActive");
    EXPECT_EQ(GetJson(port, sut->GetLeavingWarning()->GetUri().ToString())["value"], 2);

    Timeout(*sut, 86);
    EXPECT_TRUE(GetJson(port, view).is_null());
    EXPECT_TRUE(GetJson(port, sut->GetLeavingWarning()->GetUri().ToString()).is_null());
    const Json after = GetJson(port, confirmation);
    EXPECT_EQ(after["name"], "confirmationPopupSwitch");
    EXPECT_FALSE(after.contains("realSwitchValue"));
    EXPECT_FALSE(after.contains("restrictionReason"));
}

TEST_F(RollingAbilityTest, PostWritesTheRawValueOfEachSwitchValue) {
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    struct Case { const char* value; std::uint8_t raw; };
    const Case cases[] = {{"notActive", 1}, {"active", 0}, {"notInUse", 2}};
    for (const auto& c : cases) {
        for (auto [element, txPdu] : {std::pair{sut->GetConfirmationSwitch(), PduIdType{5}},
                                      std::pair{sut->GetRollingAbilitySwitch(), PduIdType{6}}}) {
            auto result = Post(element->GetUri().ToString(), std::string(R"({"switchValue":")") + c.value + "\"}");
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, 200) << c.value;
            EXPECT_EQ(TxBuffer(txPdu).at(0), c.raw) << c.value;
            EXPECT_EQ(GetJson(port, element->GetUri().ToString())["switchValue"], c.value);
        }
    }
}

TEST_F(RollingAbilityTest, RejectedPostsAnswerTheirErrorAndWriteNothing) {
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    const std::string path = sut->GetRollingAbilitySwitch()->GetUri().ToString();
    const std::string id = sut->GetRollingAbilitySwitch()->GetUuid().ToString();
    struct Case { std::string body; int status; const char* text; };
    const Case cases[] = {
        {R"({"id":")" + id + R"("})", 409, "Conflict: required parameter(s) missing"},
        {R"({"switchValue":"active","name":"x"})", 409, "Conflict: not allowed parameter(s) included"},
        {R"({"id":")" + id + R"(","switchValue":"active"})", 409, "Conflict: not allowed parameter(s) included"},
        {R"({"switchValue":1})", 400, "Bad Message"},
        {R"({"switchValue":"on"})", 400, "Bad Request: value not in allowed range"},
        {R"({"switchValue":)", 400, ""},
    };
    const auto before = TxBuffer(6);
    for (const auto& c : cases) {
        auto result = Post(path, c.body);
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        EXPECT_NE(result->body.find(c.text), std::string::npos) << c.body << " -> " << result->body;
        EXPECT_EQ(TxBuffer(6), before) << c.body;
        EXPECT_FALSE(sut->GetRollingAbilitySwitch()->HasField("switchValue")) << c.body;
    }
}

TEST_F(RollingAbilityTest, FailedWriteIsAnErrorAndLeavesTheElement) {
    Receive(*sut, 86, {0, 0, 0, 0, 0});
    {
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        Com_IpduGroupVector none{};
        Com_ClearIpduGroupVector(none);
        Com_IpduGroupControl(none, FALSE);
    }
    auto result = Post(sut->GetConfirmationSwitch()->GetUri().ToString(), R"({"switchValue":"notActive"})");
    ASSERT_TRUE(result);
    EXPECT_GE(result->status, 500);
    EXPECT_FALSE(sut->GetConfirmationSwitch()->HasField("switchValue"));
}

TEST(DrivingProfileSelectionTest, ModesAndNotificationsFollowPdu70AndLeaveOnTimeout) {
    StartCom();
    ConfigFile conf;
    auto sut = std::make_shared<driving_profile_selection_s2t_service::DrivingProfileSelectionService>(
        "driving_profile_selection", conf.Path());
    const std::uint16_t port = sut->GetServer()->GetPort();
    // 660 byte 0, 661 byte 1, 662 low nibble of byte 2, 663 byte 3.
    Receive(*sut, 70, {4, 0, 13, 19});
    const std::string mode = sut->GetCurrentMode()->GetUri().ToString();
    ASSERT_TRUE(Eventually([&] { return MemberOr(GetJson(port, mode), "value", std::string()) == "offroad_vintrax"; }));
    EXPECT_EQ(GetJson(port, sut->GetSecondary()->GetUri().ToString())["value"], 13);
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/drivingModes")["elements"].size(), 2U);
    Timeout(*sut, 70);
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/drivingModes")["elements"].size(), 0U);
    EXPECT_EQ(GetJson(port, "/DrivingProfileSelection/notifications")["elements"].size(), 0U);
    sut.reset();
    StopCom();
}

}  // namespace

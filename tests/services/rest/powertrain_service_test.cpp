/*
 * Feeds raw signal bytes through the Com stack into the powertrain service and compares the JSON
 * it serves over HTTP with the expected properties. The fixture starts Com, builds the service on
 * its own configuration and keeps the port; PduBytes lays out one PDU, and Element, Serves and
 * Count read the result back. Sampling runs apart from the test thread, so a new value is awaited
 * with Serves, while the effect of a timeout is read directly. The tests cover value mapping,
 * elements that come and go with their PDUs, unknown values and subscriptions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "interface_text_checks.h"
#include "rest_services_test_support.h"
#include "services/rest/powertrain/powertrain_service.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace rest_services_test;
using Json = nlohmann::json;

// The raw values of the ten received signals, placed where the communication matrix puts them.
struct Raw {
    std::uint8_t s322 = 0, s326 = 0, s324 = 0;  // WBA_03
    std::uint8_t s286 = 0, s287 = 0;            // Motor_53
    std::uint8_t s238 = 0;                      // Motor_41
    std::uint8_t s232 = 0;                      // Motor_18
    std::uint8_t s5 = 0;                        // Getriebe_11
    std::uint8_t s230 = 0;                      // Motor_14
    std::uint8_t s296 = 0;                      // Motor_54
};

// Puts the signals of one PDU at their bit positions and leaves the other bits zero. The masks cut
// a raw value to the width of its signal, so a test value that is too large is truncated, not
// refused. An id without a case gives eight zero bytes.
std::vector<uint8_t> PduBytes(PduIdType id, const Raw& r) {
    std::vector<uint8_t> b(id == 39 || id == 40 ? 32 : 8, 0);
    switch (id) {
        case 43:
            b[0] = r.s322 & 0x0f;
            b[2] = r.s324 & 0x01;
            b[4] = r.s326 & 0x03;
            break;
        case 39:
            b[17] = r.s286;
            b[18] = r.s287 & 0x0f;
            break;
        case 36:
            // The signal sits in bits 2 to 4, so raw 6 becomes 0x18 and raw 7 becomes 0x1c.
            b[1] = static_cast<uint8_t>((r.s238 & 0x07) << 2);
            break;
        case 34:
            b[1] = r.s232 & 0x03;
            break;
        case 31:
            b[0] = r.s5 & 0x0f;
            break;
        case 33:
            // This signal fills the whole byte and needs no mask; the raw value 9 of the third
            // round arrives unchanged.
            b[5] = r.s230;
            break;
        case 40:
            // The signal sits in bits 2 and 3, so raw 2 becomes 0x08.
            b[3] = static_cast<uint8_t>((r.s296 & 0x03) << 2);
            break;
        default:
            break;
    }
    return b;
}

// Must list each id that PduBytes has a case for; the signals of an id left out here would stay
// unsent in ReceiveAll.
constexpr PduIdType kAllPdus[] = {43, 39, 36, 34, 31, 33, 40};

class PowertrainTest : public ::testing::Test {
protected:
    // Com is started before the service and stopped after it, so the stack runs for the whole life
    // of the service. The port is known once the service has built its server.
    void SetUp() override {
        StartCom();
        sut = std::make_shared<powertrain_s2t_service::PowertrainService>("powertrain", conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    // The first call starts the sampling of the seven PDUs; later calls replace the raw values
    // that the next passes read.
    void ReceiveAll(const Raw& raw) {
        for (PduIdType id : kAllPdus) Receive(*sut, id, PduBytes(id, raw));
    }
    // Asks for the element by its own URI. The result is null when the element is not served,
    // which the timeout tests rely on.
    template <typename E>
    Json Element(const std::shared_ptr<E>& element) const {
        return GetJson(port, element->GetUri().ToString());
    }
    // An answer that is no JSON object counts as zero, so a zero alone does not tell an empty
    // resource from a request without a usable answer.
    std::size_t Count(const char* resource) const {
        const Json json = GetJson(port, std::string("/Powertrain/") + resource);
        return json.is_object() ? json["elements"].size() : 0U;
    }
    // Waits until the element is served and its property holds the value (or is absent for null).
    template <typename E>
    bool Serves(const std::shared_ptr<E>& element, const char* property, const Json& expected) const {
        // An element that is not served yet counts as "not yet" even when null is expected: the
        // property has to be missing from a served element. For other expectations a missing
        // property falls back to null, which cannot equal the expected value.
        return Eventually([&] {
            const Json json = Element(element);
            if (!json.is_object()) return false;
            return expected.is_null() ? !json.contains(property) : json.value(property, Json()) == expected;
        });
    }

    // Declared ahead of the service, so the configuration outlives it.
    ConfigFile conf;
    std::shared_ptr<powertrain_s2t_service::PowertrainService> sut;
    std::uint16_t port = 0;
};

TEST_F(PowertrainTest, InterfaceTextsAreConsistentAndTheServiceIsOffered) {
    namespace pt = teka::server::powertrain;
    const Json service = Json::parse(pt::PowertrainServiceSpec());
    ExpectInterfaceTexts(
        "Powertrain", pt::PowertrainServiceSpec(), 5045U,
        {{"displayValues", pt::DisplayValuesSpec(), 1922U,
          "PowerTrain.displayValues contains information of the current powertrain settings specifically provided "
          "for display purposes. "},
         {"notifications", pt::NotificationsSpec(), 1632U,
          "This ressource is subscribed by the driver notifcation handler and contains one object per signal which "
          "can be a trigger condition for powertrain related notifications."},
         {"status", pt::StatusSpec(), 1391U,
          "PowerTrain.status contains information of the current powertrain status."}});
    // The element setters accept exactly what the model lists.
    const Json& gear = service["resources"]["displayValues"]["model"]["properties"]["gearShiftPosition"]["enum"];
    // A free-standing element with a random id and no URI is enough here, because the setters are
    // tried without the server.
    auto display = pt::DisplayValueObject::Make("d", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
    for (const auto& text : gear) EXPECT_NO_THROW(display->SetGearShiftPosition(text.get<std::string>()));
    // The counterpart to the loop: a text outside the model's enum must throw, or the loop would
    // also pass with a setter that checks nothing.
    EXPECT_THROW(display->SetGearShiftPosition("position_X"), std::domain_error);

    const Json root = GetJson(port, "/Powertrain");
    EXPECT_EQ(root["versions"], Json::array({"0.2.1"}));
    // A version 5 UUID is computed from its name, so the same path gives the same id at each
    // start; a random id would fail here.
    EXPECT_EQ(sut->GetServer()->GetPowertrainStatus()->GetUuid().ToString(),
              ara::rest::Uuid::MakeV5("/Powertrain/status").ToString());
    // Elements are served after their PDU has been received, so the three resources start out
    // empty.
    EXPECT_EQ(Count("displayValues") + Count("notifications") + Count("status"), 0U);
}

TEST_F(PowertrainTest, SampledSignalsBecomeTheElementsProperties) {
    // Has to exist before the first reception, because the "Added" lines counted after the loop
    // are written then.
    ara::log::testing::LogCapture capture;
    // Both lists are filled by position, so reordering the members of Raw or Round shifts the
    // table without a compile error. In the first round s322 = 13 gives position_B, s238 = 6 gives
    // recuperationLevel_auto and s5 = 10 gives efficiency. The booleans are true for any of the
    // non-zero values used: 7 for s286 and 9 for s230 in the third round.
    struct Round {
        Raw raw;
        Json gear, shiftLock, gearLeverValue, powertrainActive, activationValue, recuperation, errorValue, target,
            kickDown, state;
    };
    // Raw values in the order of Raw, then the expected properties in the order of Round.
    // clang-format off
    const Round rounds[] = {
        {{13, 2, 1, 1, 15, 6, 3, 10, 1, 2},
         "position_B", true, 1, true, 15, "recuperationLevel_auto", 3, "efficiency", true,
         "powertrainActiveAndPropulsionActive"},
        {{0, 0, 0, 0, 4, 0, 0, 15, 0, 0},
         "intermediateNoPosition", false, 0, false, 4, "noNotification", 0, "error", false,
         "powertrainInactiveAndPropulsionInactive"},
        {{4, 1, 0, 7, 4, 7, 1, 14, 9, 1},
         "position_D", true, 0, true, 4, "init", 1, "tipp_in_D", true,
         "powertrainActiveAndPropulsionInactive"},
    };
    // clang-format on
    for (const auto& r : rounds) {
        // From the second round on the PDUs are already being sampled, so these values reach the
        // elements through the running passes.
        ReceiveAll(r.raw);
        EXPECT_TRUE(Serves(sut->GetDisplayValues(), "gearShiftPosition", r.gear));
        EXPECT_TRUE(Serves(sut->GetDisplayValues(), "isShiftLockActive", r.shiftLock));
        EXPECT_TRUE(Serves(sut->GetDisplayValues(), "isPowertrainActive", r.powertrainActive));
        EXPECT_TRUE(Serves(sut->GetDisplayValues(), "recuperationLevel", r.recuperation));
        EXPECT_TRUE(Serves(sut->GetGearLeverNotification(), "value", r.gearLeverValue));
        EXPECT_TRUE(Serves(sut->GetActivationNotification(), "value", r.activationValue));
        EXPECT_TRUE(Serves(sut->GetErrorNotification(), "value", r.errorValue));
        EXPECT_TRUE(Serves(sut->GetStatus(), "gearShiftPositionTarget", r.target));
        EXPECT_TRUE(Serves(sut->GetStatus(), "isKickDown", r.kickDown));
        EXPECT_TRUE(Serves(sut->GetStatus(), "powertrainAndPropulsionState", r.state));
    }
    const Json display = Element(sut->GetDisplayValues());
    EXPECT_EQ(display["elementId"], 1);
    EXPECT_EQ(display["name"], "DisplayValueObject");
    EXPECT_EQ(Element(sut->GetStatus())["elementId"], 1);
    EXPECT_EQ(Element(sut->GetActivationNotification())["type"], "PowerTrainActivation");
    EXPECT_EQ(Count("displayValues"), 1U);
    EXPECT_EQ(Count("notifications"), 3U);
    EXPECT_EQ(Count("status"), 1U);
    // Three rounds of receptions still give one line per element: the display values and the
    // status are added under the id 1, and later receptions add nothing.
    EXPECT_EQ(capture.Count("Added [ 1 ] object to TeKa service", "P"), 2U);
    EXPECT_EQ(capture.Count("Added [ PowertrainError ] object to TeKa service", "P"), 1U);

    // Read-only: a POST on an element is refused and changes nothing.
    auto client = HttpClient(port);
    auto refused = client.Post(sut->GetDisplayValues()->GetUri().ToString(), R"({"gearShiftPosition":"position_P"})",
                               "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 405);
    // position_D is left over from the third round, so the posted position_P did not get through.
    EXPECT_EQ(Element(sut->GetDisplayValues())["gearShiftPosition"], "position_D");
}

TEST_F(PowertrainTest, UnknownTargetValueLeavesThePropertyAndWarns) {
    Raw raw;
    raw.s5 = 8;
    Receive(*sut, 31, PduBytes(31, raw));
    // Brings the property to a known value first; raw 8 maps to position_D.
    ASSERT_TRUE(Serves(sut->GetStatus(), "gearShiftPositionTarget", "position_D"));
    ara::log::testing::LogCapture capture;
    raw.s5 = 3;  // no entry in the target table
    Receive(*sut, 31, PduBytes(31, raw));
    // The parts carry their own blanks, so the line has two between them.
    EXPECT_TRUE(Eventually([&] {
        return capture.Count("Could not map unknown signal value; function:  SetMappedSignalValue  for signal:  5",
                             "P") > 0U;
    }));
    // Checked after the warning has appeared, since the warning shows that a pass has handled raw
    // 3. Without that wait the old value would prove nothing.
    EXPECT_EQ(Element(sut->GetStatus())["gearShiftPositionTarget"], "position_D");
}

TEST_F(PowertrainTest, OnlyTheElementsOfSampledPdusAreServed) {
    ara::log::testing::LogCapture capture;
    // No PDU has arrived yet, so the timeout is just logged.
    Timeout(*sut, 34);
    EXPECT_EQ(capture.Count("Timeout is not false but service is not initialized", "P"), 1U);

    Raw raw;
    raw.s232 = 2;
    Receive(*sut, 34, PduBytes(34, raw));
    // The element objects exist after the first reception, whichever PDU it was; being served is a
    // separate step that depends on the element's own PDUs.
    ASSERT_TRUE(sut->GetDisplayValues() && sut->GetStatus() && sut->GetGearLeverNotification() &&
                sut->GetActivationNotification() && sut->GetErrorNotification());
    ASSERT_TRUE(Serves(sut->GetErrorNotification(), "value", 2));
    EXPECT_EQ(Count("notifications"), 1U);
    EXPECT_EQ(Count("displayValues"), 0U);
    EXPECT_EQ(Count("status"), 0U);

    // A PDU that is already sampled, a timeout of a PDU that is not, and a foreign id change nothing.
    Receive(*sut, 34, PduBytes(34, raw));
    Timeout(*sut, 43);
    {
        asr::StackLock const lock;
        // Called directly because the id belongs to another service; the stack lock is held for
        // the call and released before the log is counted.
        sut->OnPduReceived(86, false);
    }
    // The three calls above write one line each: the repeated 34, the timeout of 43 and the
    // foreign 86.
    EXPECT_EQ(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall", "P"), 3U);

    Timeout(*sut, 34);
    EXPECT_EQ(Count("notifications"), 0U);
    // The timeout clears the value in the object as well, so an element that is served again does
    // not start with an old error.
    EXPECT_FALSE(sut->GetErrorNotification()->HasField("value"));
    EXPECT_EQ(capture.Count("Inside Timeout for Motor_18", "P"), 1U);
}

TEST_F(PowertrainTest, DisplayValuesLeaveOnlyWhenAllThreePdusTimedOut) {
    // s322 = 4 gives position_D, s286 = 1 makes the powertrain active and s238 = 2 gives
    // recuperationLevel_2. The last four values belong to PDUs this test does not send.
    Raw raw{4, 1, 1, 1, 3, 2, 0, 0, 0, 0};
    for (PduIdType id : {43, 39, 36}) Receive(*sut, id, PduBytes(id, raw));
    // The same pointer is used to the end: the element is withdrawn and served again as one
    // object, with its URI unchanged.
    const auto display = sut->GetDisplayValues();
    ASSERT_TRUE(Serves(display, "recuperationLevel", "recuperationLevel_2"));
    ASSERT_TRUE(Serves(display, "gearShiftPosition", "position_D"));
    ASSERT_TRUE(Serves(display, "isPowertrainActive", true));

    Timeout(*sut, 36);
    Json json = Element(display);
    ASSERT_TRUE(json.is_object());
    EXPECT_FALSE(json.contains("recuperationLevel"));
    EXPECT_EQ(json["gearShiftPosition"], "position_D");

    Timeout(*sut, 43);
    json = Element(display);
    ASSERT_TRUE(json.is_object());
    EXPECT_FALSE(json.contains("gearShiftPosition"));
    EXPECT_FALSE(json.contains("isShiftLockActive"));
    EXPECT_EQ(json["isPowertrainActive"], true);
    // The gear lever notification hangs on WBA_03 alone and goes with it, while the activation
    // notification comes from Motor_53 and stays.
    EXPECT_TRUE(Element(sut->GetGearLeverNotification()).is_null());
    EXPECT_FALSE(Element(sut->GetActivationNotification()).is_null());

    Timeout(*sut, 39);
    // Motor_53 is the last of the three PDUs to time out, so now the display element itself
    // leaves.
    EXPECT_TRUE(Element(display).is_null());
    EXPECT_TRUE(Element(sut->GetActivationNotification()).is_null());
    EXPECT_EQ(Count("displayValues") + Count("notifications"), 0U);

    // Motor_41 alone brings the element back, with its own property only; the unchanged raw
    // value is set again after the timeout.
    Receive(*sut, 36, PduBytes(36, raw));
    ASSERT_TRUE(Serves(display, "recuperationLevel", "recuperationLevel_2"));
    json = Element(display);
    EXPECT_FALSE(json.contains("gearShiftPosition"));
    EXPECT_FALSE(json.contains("isPowertrainActive"));
    EXPECT_EQ(json["elementId"], 1);

    // Motor_41 times out again while WBA_03 and Motor_53 still count as timed out.
    Timeout(*sut, 36);
    // The reception of Motor_41 cleared its own timed-out mark and not those of the other two. One
    // more timeout therefore completes the set again.
    EXPECT_TRUE(Element(display).is_null());
}

TEST_F(PowertrainTest, StatusStaysWhileAStatusPduNeverTimedOut) {
    Raw raw;
    raw.s5 = 5;
    raw.s230 = 1;
    Receive(*sut, 31, PduBytes(31, raw));
    Receive(*sut, 33, PduBytes(33, raw));
    const auto status = sut->GetStatus();
    ASSERT_TRUE(Serves(status, "gearShiftPositionTarget", "position_P"));
    ASSERT_TRUE(Serves(status, "isKickDown", true));
    Timeout(*sut, 31);
    Timeout(*sut, 33);
    // Motor_54 never arrived, so it never timed out: the element stays, without properties.
    const Json json = Element(status);
    ASSERT_TRUE(json.is_object());
    EXPECT_FALSE(json.contains("gearShiftPositionTarget"));
    EXPECT_FALSE(json.contains("isKickDown"));

    raw.s296 = 1;
    Receive(*sut, 40, PduBytes(40, raw));
    ASSERT_TRUE(Serves(status, "powertrainAndPropulsionState", "powertrainActiveAndPropulsionInactive"));
    // With this the three status PDUs 31, 33 and 40 have all timed out, and the element is
    // withdrawn.
    Timeout(*sut, 40);
    EXPECT_TRUE(Element(status).is_null());
    // After a restart the first pass sets the unchanged raw value again.
    Receive(*sut, 33, PduBytes(33, raw));
    EXPECT_TRUE(Serves(status, "isKickDown", true));
}

TEST_F(PowertrainTest, SubscriberHearsTheChangedGearPosition) {
    Raw raw;
    raw.s322 = 1;
    Receive(*sut, 43, PduBytes(43, raw));
    const std::string path = sut->GetDisplayValues()->GetUri().ToString();
    ASSERT_TRUE(Serves(sut->GetDisplayValues(), "gearShiftPosition", "position_P"));

    const test_common::SseReader events(port, path);
    // The change must come after the subscription is in place, or its event could be sent before
    // anyone listens.
    ASSERT_TRUE(events.WaitSubscribed());
    raw.s322 = 2;
    Receive(*sut, 43, PduBytes(43, raw));  // sampling runs; the next pass picks the change up
    EXPECT_TRUE(events.WaitFor("\"gearShiftPosition\":\"position_R\""));
}

}  // namespace

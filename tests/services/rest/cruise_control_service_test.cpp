/*
 * Checks the cruise control REST service from raw PDU bytes to the JSON a client reads. The
 * fixture tests build payloads with the Motor helpers, hand them over through Receive under a PDU
 * id (36 Motor41, 37 Motor51Auth, 39 Motor53, 40 Motor54) or drop them with Timeout, then GET the
 * elements by port and path. Received values are picked up by sampling passes, so checks after a
 * reception poll with Shows or Eventually, while checks after a timeout read at once. The two
 * plain tests at the end need no reception: they compare the interface texts and models with the
 * expected tree and try the element setters directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/testing.h"
#include "ara/rest/allocator.h"
#include "ara/rest/serialize/json_serializer.h"
#include "interface_text_checks.h"
#include "rest_services_test_support.h"
#include "services/rest/cruise_control/cruise_control_service.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace rest_services_test;
using Json = nlohmann::json;
namespace cc = teka::server::cruise_control;

// Writes `value` into the little-endian bit field [lsb, lsb + bits) of the payload.
void Put(std::vector<uint8_t>& bytes, unsigned lsb, unsigned bits, unsigned value) {
    // Copies bit by bit, so a field may cross byte borders; bits of value above the width are
    // dropped, and a field past the end of the payload throws through at(). Example: lsb 10, 3
    // bits, value 4 (binary 100) clears bits 10 and 11 and sets bit 12, which is bit 4 of byte 1.
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned bit = lsb + i;
        // The old bit is cleared before the new one is merged in, so a field can be written twice
        // and neighbours in the same byte keep their values.
        bytes.at(bit / 8) =
            static_cast<uint8_t>((bytes.at(bit / 8) & ~(1U << (bit % 8))) | (((value >> i) & 1U) << (bit % 8)));
    }
}

// Motor_54: 291 isaFunctionStatus, 292 isaControlActive, 293 isaSpeedLimitWarning, 295 functionState.
std::vector<uint8_t> Motor54(unsigned s291, unsigned s292, unsigned s293, unsigned s295) {
    // Three fields share byte 1 (bits 0-1, bit 2, bit 3) and the last one sits in the low bits of
    // byte 3. Raw 3 for s295 fits its two bits although the model lists only three function
    // states, which the test for unmapped values relies on.
    std::vector<uint8_t> b(32, 0);
    Put(b, 8, 2, s291);
    Put(b, 10, 1, s292);
    Put(b, 11, 1, s293);
    Put(b, 24, 2, s295);
    return b;
}

// Raw signal values for one Motor53 payload, named by signal number. The defaults are zero, so a
// test sets only the signals it cares about and Motor53({}) gives an all-zero payload.
struct Motor53Values {
    unsigned s269 = 0, s270 = 0, s271 = 0, s273 = 0, s278 = 0, s283 = 0, s289 = 0;
    unsigned notifications[7] = {};  // 275, 277, 276, 274, 280, 279, 272: the order of the types
};

std::vector<uint8_t> Motor53(const Motor53Values& v) {
    std::vector<uint8_t> b(32, 0);
    // Three packed fields fill bits 0 to 18: the 10-bit value takes byte 0 and two bits of byte 1,
    // and the next two follow without a gap.
    Put(b, 0, 10, v.s269);
    Put(b, 10, 3, v.s270);
    Put(b, 13, 6, v.s271);
    Put(b, 32, 1, v.s273);
    Put(b, 72, 1, v.s278);
    Put(b, 112, 3, v.s283);
    // The 10-bit field ends exactly at the last bit of the 32-byte payload: 246 + 10 = 256. A
    // wider field would make Put throw.
    Put(b, 246, 10, v.s289);
    // Byte position of each notification, in the order of the notification types rather than of
    // the signal numbers: index 0 is signal 275 in byte 6, index 6 is signal 272 in byte 3.
    // Changing the order here without changing kNotificationTypes would pair values with the wrong
    // types.
    const unsigned bytesOf[7] = {6, 8, 7, 5, 11, 10, 3};
    for (int i = 0; i < 7; ++i) b[bytesOf[i]] = static_cast<uint8_t>(v.notifications[i]);
    return b;
}

// Motor_41: 237 speedLimitOverrideType, 239 speedLimitUnit, 240 warningLevel, 244 speedLimit.
std::vector<uint8_t> Motor41(unsigned s237, unsigned s239, unsigned s240, unsigned s244) {
    std::vector<uint8_t> b(8, 0);
    Put(b, 8, 2, s237);
    Put(b, 13, 1, s239);
    Put(b, 14, 2, s240);
    // The speed limit is a whole byte, so it is written directly. The tests show the mapping as
    // raw + 15: 1 gives 16, 50 gives 65, 255 gives 270.
    b[5] = static_cast<uint8_t>(s244);
    return b;
}

// Motor_51_Auth: 259 mainSwitch.
std::vector<uint8_t> Motor51Auth(unsigned s259) {
    std::vector<uint8_t> b(44, 0);
    Put(b, 112, 2, s259);
    return b;
}

// Gives each test its own configuration file and its own service. No element exists until the test
// calls Receive for the first time, so the element getters must not be dereferenced before that.
class CruiseControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Communication is started before the service is built, and TearDown undoes the two in
        // reverse order. The port is asked from the running server, because a test that replaces
        // the service gets a new server.
        StartCom();
        sut = std::make_shared<cruise_control_s2t_service::CruiseControlService>("cruise_control", conf.Path());
        port = sut->GetServer()->GetPort();
    }
    void TearDown() override {
        sut.reset();
        StopCom();
    }
    // Number of elements listed under a resource. A reply that is not a JSON object also counts as
    // 0, so a test expecting 0 should have other evidence that the server answers.
    std::size_t Count(const std::string& resource) {
        const Json body = GetJson(port, "/CruiseControl/" + resource);
        return body.is_object() ? body["elements"].size() : 0U;
    }
    // The element must exist; a path taken early stays useful for reading the same element after
    // later timeouts.
    std::string PathOf(const std::shared_ptr<teka::BaseXObject>& element) { return element->GetUri().ToString(); }
    // Waits until a GET of the element shows `member` with `value`.
    template <typename T>
    bool Shows(const std::shared_ptr<teka::BaseXObject>& element, const char* member, T value) {
        const std::string path = PathOf(element);
        // Polls, because a received value reaches the element only in a later pass. The contains
        // check has to come before the index: reading a missing key of a const JSON object is not
        // allowed, and an absent property is a normal state here.
        return Eventually([&] {
            const Json body = GetJson(port, path);
            return body.is_object() && body.contains(member) && body[member] == value;
        });
    }

    ConfigFile conf;
    std::shared_ptr<cruise_control_s2t_service::CruiseControlService> sut;
    std::uint16_t port = 0;
};

TEST_F(CruiseControlTest, FirstReceptionPublishesTheStatusAtOnceAndEachPduItsOwnElements) {
    EXPECT_EQ(GetJson(port, "/CruiseControl")["versions"], Json::array({"0.2.2"}));
    // Raw 2, 1 and 3 select the entries of their enumerations counted from zero, e.g. 3 is the
    // fourth warning level, highWarningLevel. The limit raw 1 becomes 1 + 15 = 16, the lowest one
    // the model accepts.
    Receive(*sut, 36, Motor41(2, 1, 3, 1));
    // All eleven exist now; the status is served at once, the speed limit after the first pass.
    const Json status = GetJson(port, PathOf(sut->GetSystemStatus()));
    EXPECT_EQ(status["elementId"], 1);
    EXPECT_EQ(status["requestedSpeedUnit"], "kmPerHour");
    EXPECT_EQ(status["name"], "SystemStatusForHMIObject");
    ASSERT_TRUE(Shows(sut->GetSpeedLimitInfo(), "speedLimit", 16));
    const Json limit = GetJson(port, PathOf(sut->GetSpeedLimitInfo()));
    EXPECT_EQ(limit["speedLimitValueType"], "PhysicalValue");
    EXPECT_EQ(limit["speedLimitOverrideType"], "driverOverridePossibleActive");
    EXPECT_EQ(limit["speedLimitUnit"], "milesPerHour");
    EXPECT_EQ(limit["warningLevel"], "highWarningLevel");
    EXPECT_EQ(limit["elementId"], 1);
    // The element objects were already created by this first reception, but those fed only by PDU
    // 39 or 40 are not listed before their own PDU arrives.
    EXPECT_EQ(Count("notifications"), 0U);
    EXPECT_EQ(Count("functionOnDemandStates"), 0U);

    // The raw numbers again count enumeration entries from zero: s270 = 4 is
    // notificationLimitAhead, s271 = 36 the last event type, s283 = 7 the last display status.
    // Speeds scale by 0.32, so 100 gives 32.0 and 1021 gives 326.72.
    Motor53Values v;
    v.s269 = 100;  // 32.0 km/h
    v.s270 = 4;
    v.s271 = 36;
    v.s273 = 1;
    v.s278 = 1;
    v.s283 = 7;
    v.s289 = 1021;  // the top of the physical range
    // Seven different values, 10 to 16, so that a swap of two notifications is noticed.
    for (unsigned i = 0; i < 7; ++i) v.notifications[i] = 10 + i;
    Receive(*sut, 39, Motor53(v));
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "displayStatus", "irreversibleOff"));
    // The loop below reads each notification once without polling, so all seven have to be listed
    // first.
    ASSERT_TRUE(Eventually([&] { return Count("notifications") == 7U; }));
    for (std::size_t i = 0; i < 7; ++i) {
        const Json n = GetJson(port, PathOf(sut->GetNotification(i)));
        EXPECT_EQ(n["type"], cruise_control_s2t_service::CruiseControlService::kNotificationTypes[i]);
        EXPECT_EQ(n["value"], 10 + i) << n["type"];
    }
    // Raw 100 is a physical speed, so the number is written and the logical property stays out;
    // the two exclude each other for this signal.
    const Json s = GetJson(port, PathOf(sut->GetSystemStatus()));
    EXPECT_EQ(s["requestedSpeedValueType"], "PhysicalValue");
    EXPECT_DOUBLE_EQ(s["requestedSpeed"].get<double>(), 32.0);
    EXPECT_FALSE(s.contains("requestedSpeedLogicalValue"));
    EXPECT_EQ(s["isaNextEventType"], "nextLimitOutOfRange");
    EXPECT_EQ(s["isaControlReasonActivation"], "active");
    EXPECT_EQ(s["limiterDisplay"], "displayMode_SpeedLimiter");
    const Json p = GetJson(port, PathOf(sut->GetParameterizedNotification()));
    EXPECT_EQ(p["isaPredSpeedNotification"], "notificationLimitAhead");
    EXPECT_EQ(p["isaPredSpeedValueType"], "PhysicalValue");
    // Compared with a tolerance, since 1021 * 0.32 in floating point need not equal the literal
    // 326.72 to the last bit.
    EXPECT_NEAR(p["isaPredSpeed"].get<double>(), 326.72, 1e-9);

    // PDUs 40 and 37 add their properties to the status element that PDU 39 already feeds; only
    // the function state lives in an element of its own.
    Receive(*sut, 40, Motor54(2, 1, 1, 2));
    ASSERT_TRUE(Shows(sut->GetFunctionOnDemandState(), "functionState", "active"));
    Receive(*sut, 37, Motor51Auth(2));
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "mainSwitch", "mainSwitch_On"));
    const Json all = GetJson(port, PathOf(sut->GetSystemStatus()));
    EXPECT_EQ(all["isaFunctionStatus"], "degraded");
    EXPECT_EQ(all["isaControlActive"], "active");
    EXPECT_EQ(all["isaSpeedLimitWarning"], "active");
}

TEST_F(CruiseControlTest, EachTimeoutRemovesItsPropertiesAndTheElementsFedOnlyByItsPdu) {
    Motor53Values v;
    v.s283 = 3;
    Receive(*sut, 36, Motor41(0, 0, 0, 50));
    Receive(*sut, 39, Motor53(v));
    Receive(*sut, 40, Motor54(3, 0, 0, 1));
    Receive(*sut, 37, Motor51Auth(1));
    // Every property whose removal is checked by a timeout below has to be seen first or its
    // element listed; otherwise a later absence could just mean that no pass has written it yet.
    ASSERT_TRUE(Shows(sut->GetSpeedLimitInfo(), "speedLimit", 65));
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "mainSwitch", "mainSwitch_Off"));
    ASSERT_TRUE(Shows(sut->GetFunctionOnDemandState(), "functionState", "not_active"));
    ASSERT_TRUE(Eventually([&] { return Count("notifications") == 7U && Count("parameterizedNotifications") == 1U; }));
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "displayStatus", "functionActive"));
    const std::string status = PathOf(sut->GetSystemStatus());

    ara::log::testing::LogCapture capture;
    // From here on there is no polling after a Timeout: the properties and list entries must be
    // gone when the call returns, and a pass running late must not write them back.
    Timeout(*sut, 36);
    EXPECT_EQ(capture.Count("Inside Timeout for Motor_41"), 1U);
    EXPECT_EQ(Count("speedLimitInfo"), 0U);
    // The element is no longer listed but the object stays alive in the service, so its fields are
    // examined directly. The sampled field is gone while the fixed elementId remains, ready for
    // the next reception.
    EXPECT_FALSE(sut->GetSpeedLimitInfo()->HasField("speedLimit"));
    EXPECT_TRUE(sut->GetSpeedLimitInfo()->HasField("elementId"));
    // The status element is fed by several PDUs and keeps its place in the list whichever of them
    // times out.
    EXPECT_EQ(Count("systemStatusForHMI"), 1U);

    // Removes just the property of PDU 37; those of PDUs 39 and 40 in the same element must
    // survive.
    Timeout(*sut, 37);
    const Json afterAuth = GetJson(port, status);
    EXPECT_FALSE(afterAuth.contains("mainSwitch"));
    EXPECT_EQ(afterAuth["displayStatus"], "functionActive");
    EXPECT_EQ(afterAuth["isaFunctionStatus"], "active");

    Timeout(*sut, 39);
    EXPECT_EQ(Count("notifications"), 0U);
    EXPECT_EQ(Count("parameterizedNotifications"), 0U);
    const Json afterMotor53 = GetJson(port, status);
    for (const char* gone : {"displayStatus", "isaControlReasonActivation", "isaNextEventType", "limiterDisplay",
                             "requestedSpeed", "requestedSpeedLogicalValue", "requestedSpeedValueType"}) {
        EXPECT_FALSE(afterMotor53.contains(gone)) << gone;
    }
    EXPECT_EQ(afterMotor53["isaFunctionStatus"], "active");
    // The type is fixed for each notification object and outlives the timeout, unlike the sampled
    // value.
    EXPECT_TRUE(sut->GetNotification(0)->HasField("type"));

    Timeout(*sut, 40);
    EXPECT_EQ(Count("functionOnDemandStates"), 0U);
    // The status element carries its fixed properties only and stays served.
    const Json last = GetJson(port, status);
    EXPECT_EQ(last["elementId"], 1);
    EXPECT_EQ(last["requestedSpeedUnit"], "kmPerHour");
    EXPECT_FALSE(last.contains("isaFunctionStatus"));

    // A second timeout of a stopped PDU only logs; a new reception writes unchanged values again.
    Timeout(*sut, 36);
    EXPECT_GE(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall"), 1U);
    Receive(*sut, 36, Motor41(0, 0, 0, 50));
    EXPECT_TRUE(Shows(sut->GetSpeedLimitInfo(), "speedLimit", 65));
    // Exactly one entry: the element is listed again after the timeout and not added twice.
    EXPECT_EQ(Count("speedLimitInfo"), 1U);
}

TEST_F(CruiseControlTest, ValueTypeSignalsClassifyTheirRawValues) {
    // One PDU 39 reception with its expected result for both speed signals. A negative number
    // means that the property must be missing, which works because no valid speed or logical value
    // is negative.
    struct Case {
        unsigned s269, s289;
        const char *speedType, *predType;
        double speed, pred;              // < 0: the property is absent
        long speedLogical, predLogical;  // < 0: absent
    };
    // The two signals classify differently. For 269, raw 0 is Init and still writes speed 0.0,
    // while 1022 and 1023 are logical values. For 289, raw 0 is a plain physical 0.0, and 1022 is
    // Init but is still written as logical value 1022. Both scale 1 to 1021 by 0.32, e.g. 1021
    // gives 326.72 and 100 gives 32.0.
    const Case cases[] = {
        {0, 1022, "Init", "Init", 0.0, -1, -1, 1022},
        {1022, 1023, "LogicalValue", "LogicalValue", -1, -1, 1022, 1023},
        {1023, 0, "LogicalValue", "PhysicalValue", -1, 0.0, 1023, -1},
        {1021, 100, "PhysicalValue", "PhysicalValue", 326.72, 32.0, -1, -1},
    };
    for (const auto& c : cases) {
        Motor53Values v;
        v.s269 = c.s269;
        v.s289 = c.s289;
        Receive(*sut, 39, Motor53(v));
        // The value type serves as the signal that the pass has run; the remaining properties are
        // then taken from a single GET of each element.
        ASSERT_TRUE(Shows(sut->GetSystemStatus(), "requestedSpeedValueType", c.speedType)) << c.s269;
        ASSERT_TRUE(Shows(sut->GetParameterizedNotification(), "isaPredSpeedValueType", c.predType)) << c.s289;
        // A timeout between the cases clears the properties a case does not write.
        const Json s = GetJson(port, PathOf(sut->GetSystemStatus()));
        const Json p = GetJson(port, PathOf(sut->GetParameterizedNotification()));
        EXPECT_EQ(s.contains("requestedSpeed"), c.speed >= 0) << c.s269;
        if (c.speed >= 0) {
            EXPECT_NEAR(s["requestedSpeed"].get<double>(), c.speed, 1e-9) << c.s269;
        }
        EXPECT_EQ(s.contains("requestedSpeedLogicalValue"), c.speedLogical >= 0) << c.s269;
        if (c.speedLogical >= 0) {
            EXPECT_EQ(s["requestedSpeedLogicalValue"], c.speedLogical);
        }
        EXPECT_EQ(p.contains("isaPredSpeed"), c.pred >= 0) << c.s289;
        if (c.pred >= 0) {
            EXPECT_NEAR(p["isaPredSpeed"].get<double>(), c.pred, 1e-9) << c.s289;
        }
        EXPECT_EQ(p.contains("isaPredSpeedLogicalValue"), c.predLogical >= 0) << c.s289;
        if (c.predLogical >= 0) {
            EXPECT_EQ(p["isaPredSpeedLogicalValue"], c.predLogical);
        }
        // Also keeps the waits honest: the second and third case both expect LogicalValue for
        // signal 269, so without this timeout the third wait would be satisfied by what the second
        // case left behind.
        Timeout(*sut, 39);
    }

    // Signal 244: raw 0 is "Init" and leaves the limit out; 1 and 255 are the ends of the range.
    ara::log::testing::LogCapture capture;
    Receive(*sut, 36, Motor41(0, 0, 0, 0));
    // Unlike signal 269, whose Init still writes 0.0, Init for the speed limit writes no number: 0
    // + 15 = 15 would lie below the model's minimum of 16.
    ASSERT_TRUE(Shows(sut->GetSpeedLimitInfo(), "speedLimitValueType", "Init"));
    EXPECT_FALSE(GetJson(port, PathOf(sut->GetSpeedLimitInfo())).contains("speedLimit"));
    // At least one, not exactly one: sampling repeats, and each pass that meets the raw 0 can log
    // it again.
    EXPECT_GE(capture.Count("Domain Error in SetVal_ValType :  Value out of range  for signal:  244"), 1U);
    Receive(*sut, 36, Motor41(0, 0, 0, 255));
    // Raw 255 gives 255 + 15 = 270, the model's maximum, so every raw value from 1 up fits the
    // range.
    EXPECT_TRUE(Shows(sut->GetSpeedLimitInfo(), "speedLimit", 270));
}

TEST_F(CruiseControlTest, UnmappedRawValueWarnsAndWritesNothing) {
    ara::log::testing::LogCapture capture;
    // Raw 3 fits the two-bit field of signal 295, but functionState has only three texts, for raw
    // 0 to 2.
    Receive(*sut, 40, Motor54(0, 0, 0, 3));
    // Another signal of the same PDU shows that sampling works, so the missing functionState below
    // is not merely a value that has yet to arrive.
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "isaFunctionStatus", "inactive"));
    EXPECT_TRUE(Eventually([&] { return capture.Count("for signal:  295") >= 2U; }));  // retried every pass
    EXPECT_TRUE(capture.Contains("TeKa: Could not map unknown signal value; function:  SetMappedSignalValue"));
    EXPECT_FALSE(sut->GetFunctionOnDemandState()->HasField("functionState"));
}

TEST_F(CruiseControlTest, SubscriberHearsTheChangeOfAProperty) {
    Receive(*sut, 37, Motor51Auth(1));
    const std::string path = PathOf(sut->GetSystemStatus());
    ASSERT_TRUE(Shows(sut->GetSystemStatus(), "mainSwitch", "mainSwitch_Off"));
    const test_common::SseReader events(port, path);
    // The change must not be sent before the subscription stands, or its event could pass unheard
    // and the wait below would run out.
    ASSERT_TRUE(events.WaitSubscribed());
    Receive(*sut, 37, Motor51Auth(3));  // sampling runs; the next pass picks the change up
    // Matches the raw event text, so it depends on compact JSON without blanks after the colon.
    // Raw 3 is the fourth entry of the mainSwitch enumeration, error.
    EXPECT_TRUE(events.WaitFor("\"mainSwitch\":\"error\""));
}

TEST_F(CruiseControlTest, CallsBeforeTheFirstReceptionOrForOtherPdusOnlyLog) {
    ara::log::testing::LogCapture capture;
    // A timeout before any reception must neither create elements nor publish anything; the null
    // status element below shows that only a reception builds them.
    Timeout(*sut, 39);
    EXPECT_EQ(capture.Count("Timeout is not false but service is not initialized"), 1U);
    EXPECT_EQ(Count("systemStatusForHMI"), 0U);
    EXPECT_EQ(sut->GetSystemStatus(), nullptr);
    Receive(*sut, 37, Motor51Auth(0));
    Receive(*sut, 37, Motor51Auth(1));  // sampling already runs
    // The early timeout and the two receptions together leave this message once; the timeout of
    // the never received PDU 36 below brings it to two.
    EXPECT_EQ(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall"), 1U);
    // The second reception of PDU 37 must not try to start the sampling that already runs.
    EXPECT_EQ(capture.Count("PeriodicCall::Start() is dismissed"), 0U);
    Timeout(*sut, 36);  // never received
    EXPECT_EQ(capture.Count("Other PDU or/and PeriodicCall is not initialized if service use PeriodicCall"), 2U);
    // Compared as a set, so the order in which the PDUs are listed does not matter.
    EXPECT_EQ(sut->GetRxPdus(), (std::unordered_set<PduIdType>{40, 39, 36, 37}));
}

TEST_F(CruiseControlTest, ElementsMissingAfterAFailedInitAreSkipped) {
    // Static, so that it outlives the test body: the service of the last round is only released in
    // TearDown, when the locals are already gone.
    static BudgetAllocator allocator(ara::rest::GetDefaultAllocator());
    ara::log::testing::LogCapture capture;
    int partial = 0;
    // The growing budgets make the creation of the elements fail at different points, from nothing
    // built to most or all of it. How far each one gets depends on the number of allocations, so a
    // change to the initialisation may call for other numbers.
    for (long budget : {0L, 2L, 5L, 9L, 14L, 20L, 30L, 45L, 70L}) {
        if (budget != 0) {  // each round on a fresh service
            // The old service is released before the new one is built; assigning directly would
            // keep both alive during construction.
            sut.reset();
            sut = std::make_shared<cruise_control_s2t_service::CruiseControlService>("cruise_control", conf.Path());
            port = sut->GetServer()->GetPort();
        }
        allocator.Arm(budget);
        // The limited allocator is the default only during the first reception, which creates the
        // elements. It is replaced again before anything else runs, so the failures stay confined
        // to that step.
        ara::rest::Allocator* previous = ara::rest::SetDefaultAllocator(&allocator);
        Receive(*sut, 39, Motor53({}));
        ara::rest::SetDefaultAllocator(previous);
        allocator.Disarm();
        // Counts the elements that were built: four single ones and seven notifications, eleven in
        // all.
        int present = (sut->GetSystemStatus() ? 1 : 0) + (sut->GetSpeedLimitInfo() ? 1 : 0) +
                      (sut->GetParameterizedNotification() ? 1 : 0) + (sut->GetFunctionOnDemandState() ? 1 : 0);
        for (std::size_t i = 0; i < 7; ++i) present += sut->GetNotification(i) ? 1 : 0;
        if (budget == 0) {
            EXPECT_EQ(present, 0);
        }
        // Rounds with one to ten elements are the interesting ones, since there the service must
        // tell existing elements from missing ones.
        if (present > 0 && present < 11) ++partial;
        // The other three PDUs now sample into a set of elements with gaps; each missing element
        // has to be skipped without a crash.
        Receive(*sut, 40, Motor54(1, 1, 1, 1));
        Receive(*sut, 36, Motor41(1, 1, 1, 1));
        Receive(*sut, 37, Motor51Auth(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));  // a few passes of each PDU
        for (PduIdType id : {40, 39, 36, 37}) Timeout(*sut, id);
        // All four PDUs must still go through their timeout, whatever was built. The capture is
        // cleared after each round, so the count is four every time and does not add up.
        EXPECT_EQ(capture.Count("Inside Timeout for"), 4U) << budget;
        capture.Clear();
    }
    // Guards the test itself: if nearly every budget built all or nothing, the rounds above would
    // pass without having met a gap.
    EXPECT_GE(partial, 3);
}

TEST_F(CruiseControlTest, EachResourceTextIsItsEntryInTheServiceText) {
    const ara::rest::serialize::JSONSerializer json;
    // In text order, so that the comparison below also checks the key order.
    const auto service =
        nlohmann::ordered_json::parse(json.Serialize(*sut->GetServer()->GetCruiseControl()->GetSpec()), nullptr, false);
    ASSERT_TRUE(service.is_object());
    EXPECT_EQ(service["name"], "CruiseControl");
    const auto& server = *sut->GetServer();
    const std::pair<const char*, std::shared_ptr<teka::ServerResource>> resources[] = {
        {"systemStatusForHMI", server.GetCruiseControlSystemStatusForHMI()},
        {"speedLimitInfo", server.GetCruiseControlSpeedLimitInfo()},
        {"parameterizedNotifications", server.GetCruiseControlParameterizedNotifications()},
        {"functionOnDemandStates", server.GetCruiseControlFunctionOnDemandStates()},
        {"notifications", server.GetCruiseControlNotifications()}};
    for (const auto& [name, node] : resources) {
        const std::string own = json.Serialize(*node->GetSpec());
        // A resource's own text must equal its entry in the service text wrapped in one object
        // under its name, e.g. {"notifications":{...}}. It is compared character by character, so
        // blanks or a different key order count as a difference.
        EXPECT_EQ(own, std::string(R"({")") + name + R"(":)" + service["resources"][name].dump() + "}") << name;
        EXPECT_EQ(node->GetUri().ToString(), std::string("/CruiseControl/") + name);
        // A version 5 UUID is computed from its input, so each resource keeps the same id across
        // restarts as long as its path does not change.
        EXPECT_EQ(node->GetUuid(), ara::rest::Uuid::MakeV5(std::string("/CruiseControl/") + name));
    }
}

TEST(CruiseControlTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    // The descriptions are expected exactly as the service gives them, including their spelling
    // and the blank at the end of the states text; tidying them here alone would break the
    // comparison.
    const std::string parameterized =
        "This ressource is subscribed by the driver notifcation handler and contains one object per signal which "
        "can be a trigger condition for intelligent speed assist related notifications.";
    const std::string states = "This resource contains information about function on demand state of cruise control ";
    const std::string notifications =
        "This ressource is subscribed by the driver notifcation handler and contains one object per signal which "
        "can be a trigger condition for cruise controle related notifications.";
    ExpectInterfaceTexts("CruiseControl", cc::CruiseControlServiceSpec(), 12338U,
                         {{"systemStatusForHMI", cc::SystemStatusForHMISpec(), 3747U, generated},
                          {"speedLimitInfo", cc::SpeedLimitInfoSpec(), 1816U, generated},
                          {"parameterizedNotifications", cc::ParameterizedNotificationsSpec(), 2309U, parameterized},
                          {"functionOnDemandStates", cc::FunctionOnDemandStatesSpec(), 1115U, states},
                          {"notifications", cc::NotificationsSpec(), 3247U, notifications}});
    const OrderedJson status = ParseOrdered(cc::SystemStatusForHMISpec())["systemStatusForHMI"];
    const OrderedJson limit = ParseOrdered(cc::SpeedLimitInfoSpec())["speedLimitInfo"];
    const OrderedJson pred = ParseOrdered(cc::ParameterizedNotificationsSpec())["parameterizedNotifications"];
    const OrderedJson fod = ParseOrdered(cc::FunctionOnDemandStatesSpec())["functionOnDemandStates"];
    const OrderedJson notes = ParseOrdered(cc::NotificationsSpec())["notifications"];
    // Shared by the three value type properties, so that a change to the enumeration has to hold
    // for all of them.
    const std::string valueTypes = R"({"type":"string","enum":["Init","Error","LogicalValue","PhysicalValue"]})";
    const std::string units = R"({"type":"string","enum":["kmPerHour","milesPerHour"]})";
    const std::string onOff = R"({"type":"string","enum":["inactive","active"]})";
    const std::string elementId = R"({"type":"integer","minimum":1,"maximum":1})";
    const std::string logical = R"({"type":"integer","minimum":1022,"maximum":1024})";
    // The maximum is the top physical raw value, 1021 * 0.32 = 326.72; raw values above that
    // belong to the logical range, which starts at 1022.
    const std::string speed = R"({"type":"number","minimum":0,"maximum":326.72})";
    const std::vector<ModelProperty> identity = {{"id", R"({"type":"string","format":"uuid"})"},
                                                 {"uri", R"({"type":"string","format":"uri"})"},
                                                 {"name", R"({"type":"string"})"}};
    // Puts id, uri and name in front of the properties special to a resource, e.g.
    // functionOnDemandStates becomes id, uri, name, elementId, functionState. The list is taken by
    // value, so identity can be reused for each resource.
    auto with = [&](std::vector<ModelProperty> own) {
        own.insert(own.begin(), identity.begin(), identity.end());
        return own;
    };
    // clang-format off
    ExpectModel(status, "systemStatusForHMI", "systemStatusForHMIObject", with({
        {"elementId",                  elementId},
        {"requestedSpeedLogicalValue", logical},
        {"requestedSpeedValueType",    valueTypes},
        {"displayStatus",              R"({"type":"string","enum":["mainSwitch_off","functionInit","functionPassive",)"
                                       R"("functionActive","driverOverride","speedLimitReached","reversibleOff",)"
                                       R"("irreversibleOff"]})"},
        // clang-format off
        {"requestedSpeedUnit",         units},
        {"isaSpeedLimitWarning",       onOff},
        {"isaControlActive",           onOff},
            // clang-format on
            {"limiterDisplay", R"({"type":"string","enum":["displayMode_CruiseControl",)"
                               R"("displayMode_SpeedLimiter"]})"},
            {"mainSwitch", R"({"type":"string","enum":["init","mainSwitch_Off","mainSwitch_On","error"]})"},
            {"isaControlReasonActivation", onOff},
            {"isaNextEventType", R"({"type":"string","enum":["Init","limit5","limit10","limit15","limit20",)"
                                 R"("limit25","limit30","limit35","limit40","limit45","limit50","limit55",)"
                                 R"("limit60","limit65","limit70","limit75","limit80","limit90","limit100",)"
                                 R"("limit110","limit120","limit130","limit140","limit150","limit160",)"
                                 R"("limitUnlimited","leftTurn","rightTurn","peak","slopeUphill","slopeDownhill",)"
                                 R"("crossing","trafficLight","railwayCrossing","townEntrance","trafficCircle",)"
                                 R"("nextLimitOutOfRange"]})"},
            {"requestedSpeed", speed},
            {"isaFunctionStatus", R"({"type":"string","enum":["inactive","init","degraded","active"]})"},
        }));
    // The limits 16 and 270 are the images of raw 1 and 255 under the offset of 15.
    ExpectModel(limit, "speedLimitInfo", "speedLimitInfoObject",
                with({
                    // clang-format off
        {"elementId",              elementId},
        {"speedLimitUnit",         units},
        {"speedLimitValueType",    valueTypes},
                    // clang-format on
                    {"warningLevel", R"({"type":"string","enum":["noNotification","lowestWarningLevel",)"
                                     R"("mediumWarningLevel","highWarningLevel"]})"},
                    {"speedLimit", R"({"type":"integer","minimum":16,"maximum":270})"},
                    {"speedLimitOverrideType", R"({"type":"string","enum":["driverOverrideNotPossible",)"
                                               R"("driverOverridePossibleNotActive","driverOverridePossibleActive"]})"},
                }));
    ExpectModel(pred, "parameterizedNotifications", "parameterizedNotificationObject",
                with({
                    // clang-format off
        {"elementId",                elementId},
        {"isaPredSpeed",             speed},
        {"isaPredSpeedValueType",    valueTypes},
                    // clang-format on
                    {"isaPredSpeedNotification",
                     R"({"type":"string","enum":["noNotification","notificationAcknowledge",)"
                     R"("notificationNewLimit","notificationLimitTransition","notificationLimitAhead",)"
                     R"("notificationLimitCurrent"]})"},
                    {"isaPredSpeedLogicalValue", logical},
                }));
    ExpectModel(fod, "functionOnDemandStates", "functionOnDemandStateObject",
                with({
                    {"elementId", elementId},
                    {"functionState", R"({"type":"string","enum":["default","not_active","active"]})"},
                }));
    // The value range 0 to 255 is a full byte, so no raw notification value can be refused. These
    // elements carry no elementId; their type tells them apart.
    ExpectModel(
        notes, "notifications", "notificationObject",
        with({
            {"type", R"({"type":"string","enum":["AcusticNotification","LimiterNotification","PrimaryNotifcation",)"
                     R"("SecondaryNotification","SpeedLimiterCarStatus","CruiseControlCarStatus","isaNotification"]})"},
            {"value", R"({"type":"integer","minimum":0,"maximum":255})"},
        }));
    // clang-format on

    // Every text setter accepts exactly the texts its model property lists.
    const auto empty = teka::server::detail::EmptyUri();
    // One element of each kind without a service around it, which is enough to try the setters.
    auto s = cc::SystemStatusForHMIObject::Make("s", ara::rest::Uuid::MakeV4(), empty);
    auto l = cc::SpeedLimitInfoObject::Make("l", ara::rest::Uuid::MakeV4(), empty);
    auto p = cc::ParameterizedNotificationObject::Make("p", ara::rest::Uuid::MakeV4(), empty);
    auto f = cc::FunctionOnDemandStateObject::Make("f", ara::rest::Uuid::MakeV4(), empty);
    auto n = cc::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), empty);
    using Setter = std::function<void(const std::string&)>;
    // One row for each property with an enumeration, tying its setter to the resource whose model
    // lists the texts. The rows hold references to the parsed texts and the lambdas refer to the
    // elements, so both must outlive the table. Nothing checks that the table is complete: a new
    // enumeration needs a new row.
    const struct {
        const OrderedJson& resource;
        const char* property;
        Setter set;
    } setters[] = {
        {status, "requestedSpeedValueType", [&](const std::string& v) { s->SetRequestedSpeedValueType(v); }},
        {status, "displayStatus", [&](const std::string& v) { s->SetDisplayStatus(v); }},
        {status, "requestedSpeedUnit", [&](const std::string& v) { s->SetRequestedSpeedUnit(v); }},
        {status, "isaSpeedLimitWarning", [&](const std::string& v) { s->SetIsaSpeedLimitWarning(v); }},
        {status, "isaControlActive", [&](const std::string& v) { s->SetIsaControlActive(v); }},
        {status, "limiterDisplay", [&](const std::string& v) { s->SetLimiterDisplay(v); }},
        {status, "mainSwitch", [&](const std::string& v) { s->SetMainSwitch(v); }},
        {status, "isaControlReasonActivation", [&](const std::string& v) { s->SetIsaControlReasonActivation(v); }},
        {status, "isaNextEventType", [&](const std::string& v) { s->SetIsaNextEventType(v); }},
        {status, "isaFunctionStatus", [&](const std::string& v) { s->SetIsaFunctionStatus(v); }},
        {limit, "speedLimitUnit", [&](const std::string& v) { l->SetSpeedLimitUnit(v); }},
        {limit, "speedLimitValueType", [&](const std::string& v) { l->SetSpeedLimitValueType(v); }},
        {limit, "warningLevel", [&](const std::string& v) { l->SetWarningLevel(v); }},
        {limit, "speedLimitOverrideType", [&](const std::string& v) { l->SetSpeedLimitOverrideType(v); }},
        {pred, "isaPredSpeedValueType", [&](const std::string& v) { p->SetIsaPredSpeedValueType(v); }},
        {pred, "isaPredSpeedNotification", [&](const std::string& v) { p->SetIsaPredSpeedNotification(v); }},
        {fod, "functionState", [&](const std::string& v) { f->SetFunctionState(v); }},
        {notes, "type", [&](const std::string& v) { n->SetType(v); }},
    };
    for (const auto& c : setters) {
        // Names the property in a failure message, as every row fails at the same place in the
        // code.
        SCOPED_TRACE(c.property);
        ExpectSetterAcceptsTheEnum(c.resource["model"]["properties"][c.property], c.set);
    }

    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<CruiseControlServer>("cruise_control", conf.Path());
    // The nodes are read only after the services have been initialised on this server.
    server->InitServices();
    ExpectNode(*server->GetCruiseControl(), "/CruiseControl", "CruiseControl",
               "This specification describes the CruiseControl service", true);
    ExpectNode(*server->GetCruiseControlSystemStatusForHMI(), "/CruiseControl/systemStatusForHMI", "systemStatusForHMI",
               generated, false);
    ExpectNode(*server->GetCruiseControlSpeedLimitInfo(), "/CruiseControl/speedLimitInfo", "speedLimitInfo", generated,
               false);
    ExpectNode(*server->GetCruiseControlParameterizedNotifications(), "/CruiseControl/parameterizedNotifications",
               "parameterizedNotifications", parameterized, false);
    ExpectNode(*server->GetCruiseControlFunctionOnDemandStates(), "/CruiseControl/functionOnDemandStates",
               "functionOnDemandStates", states, false);
    ExpectNode(*server->GetCruiseControlNotifications(), "/CruiseControl/notifications", "notifications", notifications,
               false);
}

TEST(CruiseControlElementTest, SettersCheckTheModel) {
    // No fixture here, so the test starts and stops the communication itself.
    StartCom();
    const auto empty = teka::server::detail::EmptyUri();
    auto status = cc::SystemStatusForHMIObject::Make("SystemStatusForHMIObject", ara::rest::Uuid::MakeV4(), empty);
    auto pred = cc::ParameterizedNotificationObject::Make("P", ara::rest::Uuid::MakeV4(), empty);
    auto limit = cc::SpeedLimitInfoObject::Make("L", ara::rest::Uuid::MakeV4(), empty);
    auto note = cc::NotificationObject::Make("NotificationObject", ara::rest::Uuid::MakeV4(), empty);
    // An empty URI was passed in, so the element derives its own from the path of its resource and
    // its UUID.
    EXPECT_EQ(status->GetUri().ToString(), "/CruiseControl/systemStatusForHMI/" + status->GetUuid().ToString());
    EXPECT_EQ(note->GetUri().ToString(), "/CruiseControl/notifications/" + note->GetUuid().ToString());
    // Getters of unset properties return a default instead of throwing. 0 lies outside the model's
    // range for elementId, which allows only 1, so it cannot be confused with a set value.
    EXPECT_EQ(status->GetElementId(), 0);
    EXPECT_EQ(note->GetType(), "");
    note->RemoveValue();  // nothing to remove

    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    // The upper bound has to accept both the literal and the computed 1021 * 0.32, which may round
    // differently; otherwise the top physical raw value could be refused.
    for (long double ok : {0.0L, static_cast<long double>(326.72), static_cast<long double>(1021 * 0.32)}) {
        EXPECT_NO_THROW(status->SetRequestedSpeed(ok)) << static_cast<double>(ok);
        EXPECT_NO_THROW(pred->SetIsaPredSpeed(ok)) << static_cast<double>(ok);
    }
    // NaN compares false with both bounds, so a check that only looks for too small or too large
    // would let it through; the setter must refuse it too.
    for (long double bad : {-0.01L, 326.73L, nan}) {
        EXPECT_THROW(status->SetRequestedSpeed(bad), std::domain_error) << static_cast<double>(bad);
        EXPECT_THROW(pred->SetIsaPredSpeed(bad), std::domain_error) << static_cast<double>(bad);
    }
    // Each bound is tried with the last value inside and the first outside, e.g. 15 and 16 or 270
    // and 271 for the speed limit. Only throwing or not throwing counts; the returned bool is
    // ignored.
    struct IntCase {
        std::function<bool(long)> set;
        long value;
        bool ok;
    };
    auto setLimit = [&](long v) { return limit->SetSpeedLimit(v); };
    auto setValue = [&](long v) { return note->SetValue(v); };
    auto setLogical = [&](long v) { return status->SetRequestedSpeedLogicalValue(v); };
    // clang-format off
    const IntCase ints[] = {{setLimit, 15, false},    {setLimit, 16, true},     {setLimit, 270, true},
                            {setLimit, 271, false},   {setValue, -1, false},    {setValue, 0, true},
                            {setValue, 255, true},    {setValue, 256, false},   {setLogical, 1021, false},
                            // clang-format on
                            {setLogical, 1022, true},
                            {setLogical, 1024, true},
                            {setLogical, 1025, false}};
    for (const auto& c : ints) {
        if (c.ok) {
            EXPECT_NO_THROW(c.set(c.value)) << c.value;
        } else {
            EXPECT_THROW(c.set(c.value), std::domain_error) << c.value;
        }
    }
    // Ties the service's own constants to the model: a type that the setter refused could never be
    // published.
    for (const auto* type : cruise_control_s2t_service::CruiseControlService::kNotificationTypes) {
        EXPECT_NO_THROW(note->SetType(type)) << type;
    }
    // Written out instead of EXPECT_THROW because the message is checked too. The model lists this
    // type as PrimaryNotifcation, so the spelling used here is an unknown text and must be
    // refused.
    try {
        note->SetType("PrimaryNotification");
        ADD_FAILURE() << "accepted";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported type: PrimaryNotification");
    }
    for (const char* type : {"Init", "Error", "LogicalValue", "PhysicalValue"}) {
        EXPECT_NO_THROW(status->SetRequestedSpeedValueType(type));
        EXPECT_NO_THROW(limit->SetSpeedLimitValueType(type));
    }
    // The speed events go in steps of 5 up to limit80 and in steps of 10 from there, so limit85
    // does not exist and limit90 does.
    EXPECT_THROW(status->SetIsaNextEventType("limit85"), std::domain_error);
    EXPECT_NO_THROW(status->SetIsaNextEventType("limit90"));
    StopCom();
}

}  // namespace

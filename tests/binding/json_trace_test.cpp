/*
 * Compares the JSON text that the trace function logs for an incident and its data with exact
 * expected strings. A record is built with some members left unset, traced into a log capture, and
 * the captured text checked whole or searched for fragments. Keys carry number prefixes, and their
 * order is the byte order of the key text, not numeric order. An unset member stays in the output
 * as null, so a record's shape does not depend on its content.
 */
#include "binding/json_trace.h"

#include <gtest/gtest.h>

#include "ara/log/testing.h"
#include "interfaces/allwheeldrive/allwheeldrive.h"
#include "interfaces/authentictime/authentictime.h"
#include "interfaces/basicnotification/basicnotification.h"
#include "interfaces/electricdrive/electricdrive.h"
#include "interfaces/lanemarkings/lanemarkings.h"
#include "interfaces/rollingability/rollingability.h"
#include "interfaces/timemastersynch/timemastersynch.h"
#include "interfaces/trafficsignassist/trafficsignassist.h"

namespace {

using ara::log::LogLevel;
namespace incidents = rk::com::cpp_binding::log::incidents;
namespace awd = nkt::services::allwheeldrive::datatypes;

// Traces one incident with its data into a capture of its own and returns the last text logged
// under the binding's context. With nothing logged it returns an empty string, so the caller's
// comparison fails instead of reading the back of an empty vector.
std::string Trace(LogLevel level, const auto& incident, const auto&... args) {
    ara::log::testing::LogCapture capture;
    rk::com::cpp_binding::log::trace(rk::com::cpp_binding::logger().get_target(), level, incident, args...);
    const auto texts = capture.Texts("CBND");
    return texts.empty() ? std::string() : texts.back();
}

TEST(JsonTrace, FieldValueRecordHasKeysInByteOrder) {
    awd::DT_notifications_struct r;
    // Member n of a record gives the keys `n_1WireType`, `n_2DataID` and `n_3optional`, with data
    // id n - 1. Only the first is set here, so the second keeps its wire type and id but has null
    // as its value.
    r.type = awd::DT_AllWheelDrive_notifications_type{3};
    EXPECT_EQ(
        Trace(LogLevel::kDebug, incidents::Event_update_tx{0}, std::vector{r}),
        R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":0},"2_data":{"1_vector":[{"1_1WireType":2,"1_2DataID":0,)"
        R"("1_3optional":3,"2_1WireType":2,"2_2DataID":1,"2_3optional":null}]}})");
    // An empty list is still written as `[]` under its key; the data part is not dropped.
    EXPECT_EQ(
        Trace(LogLevel::kDebug, incidents::Event_update_tx_unicast{1}, std::vector<awd::DT_notifications_struct>{}),
        R"({"1_incident":{"1_id":"Event_update_tx_unicast","2_Event_id":1},"2_data":{"1_vector":[]}})");
}

TEST(JsonTrace, ServiceIdentityAndIncidentKeys) {
    const rk::com::cpp_binding::Service_info info{ox::com::runtime::Service_id("svc"),
                                                  ox::com::runtime::Instance_id("inst")};
    const std::string service =
        R"("2_service_id":{"1_id":"Service_id","string":"svc"},"3_instance_id":{"1_id":"Instance_id","2_string":"inst"})";
    // Without data arguments the text ends after the incident, with no `2_data` member.
    EXPECT_EQ(Trace(LogLevel::kInfo, incidents::Service_skeleton_constructed{info}),
              R"({"1_incident":{"1_id":"Service_skeleton_constructed",)" + service +
                  R"(,"4_struct4bytes":"1","5_utf8simple":"1"}})");
    // The numbers after the service info land in order: 1 as the method id, 10 as the error code.
    // The level is passed to the logger but does not appear in the text.
    EXPECT_EQ(
        Trace(LogLevel::kError, incidents::Method_call_request_err{info, 1, 10}),
        R"({"1_incident":{"1_id":"Method_call_request_err",)" + service + R"(,"4_method_id":1,"5_error_code":10}})");
    EXPECT_EQ(Trace(LogLevel::kError, incidents::Event_request_update_err{info, 1}),
              R"({"1_incident":{"1_id":"Event_request_update_err",)" + service + R"(,"4_event_id":1}})");
    // This incident holds an instance id alone, which moves up to key 2. The extra string argument
    // becomes the first item of `2_data`.
    EXPECT_EQ(
        Trace(LogLevel::kFatal, ara::com::log::incidents::Service_instantiation_error{info.instance_id},
              std::string("bad")),
        R"({"1_incident":{"1_id":"Service_instantiation_error","2_instance_id":{"1_id":"Instance_id","2_string":"inst"}},)"
        R"("2_data":{"1_string":"bad"}})");
}

TEST(JsonTrace, MemberTenSortsFirstAndSignsFollowTheType) {
    nkt::services::authentictime::datatypes::DT_times_struct t;
    t.available = nkt::services::authentictime::datatypes::DT_AuthenticTime_times_available{0xFFFFFFFFU};
    const auto text = Trace(LogLevel::kDebug, incidents::Event_update_tx{0}, std::vector{t});
    // `10_` sorts before `1_` because the character 0 comes before the underscore in byte order.
    // Equal positions mean that member ten opens the first record of the array. The value has all
    // 32 bits set and has to read 4294967295, not -1.
    EXPECT_EQ(text.find(R"([{"10_1WireType":2,"10_2DataID":9,"10_3optional":4294967295,"1_1WireType")"), text.find('['))
        << text;

    nkt::services::electricdrive::datatypes::DT_electricDrives_struct d;
    // A signed member keeps its minus sign, in contrast to the unsigned value above.
    d.currentTemperatureInv = -5;
    // 1.5 has an exact binary form, so the expected digits do not depend on rounding.
    d.currentVoltage = 1.5F;
    const auto drive = Trace(LogLevel::kDebug, incidents::Event_update_tx{0}, std::vector{d});
    EXPECT_NE(drive.find(R"("6_3optional":-5)"), std::string::npos) << drive;
    EXPECT_NE(drive.find(R"("3_3optional":1.5)"), std::string::npos) << drive;

    nkt::services::basicnotification::datatypes::DT_notificationParameters_struct p;
    // The largest 16-bit value, under wire type 1, must also stay positive.
    p.drivingTimeValue = 65535;
    EXPECT_EQ(Trace(LogLevel::kDebug, incidents::Event_update_tx{8}, std::vector{p}),
              R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":8},"2_data":{"1_vector":[{"1_1WireType":0,)"
              R"("1_2DataID":0,"1_3optional":null,"2_1WireType":1,"2_2DataID":1,"2_3optional":65535}]}})");
}

// Line 7 has 13 of its 20 members: every member keeps its three keys, the absent ones null; the
// curvatures are doubles of wire type 3.
TEST(JsonTrace, ALineRecordHasSixtyKeysWithItsAbsentMembersNull) {
    namespace lm = nkt::services::lanemarkings::datatypes;
    // The members left unset are numbers 2, 3, 6, 7, 12, 19 and 20, which the loop below looks up
    // one by one.
    lm::DT_lines_struct line;
    line.lineNo = lm::DT_LaneMarkings_lines_lineNo{7};
    line.startX = 0.25F;
    line.startXValueType = lm::DT_LaneMarkings_lines_startXValueType{4};
    line.endX = 127.5F;
    line.endXValueType = lm::DT_LaneMarkings_lines_endXValueType{4};
    line.existenceProbability = 1.0F;
    line.existenceProbabilityValueType = lm::DT_LaneMarkings_lines_existenceProbabilityValueType{4};
    line.yawAngle = -1.0F;
    line.yawAngleValueType = lm::DT_LaneMarkings_lines_yawAngleValueType{4};
    // This is exactly -2047/65536, which a double holds without loss, so the text can be expected
    // to show each of its digits.
    line.horizontalCurvature = -0.0312347412109375;
    line.horizontalCurvatureValueType = lm::DT_LaneMarkings_lines_horizontalCurvatureValueType{4};
    // A whole-numbered double keeps its decimal point in the text: 4095.0, not 4095.
    line.horizontalCurvatureDelta = 4095.0;
    line.horizontalCurvatureDeltaValueType = lm::DT_LaneMarkings_lines_horizontalCurvatureDeltaValueType{1};
    const auto text = Trace(LogLevel::kDebug, incidents::Event_update_tx{0}, std::vector{line});
    // Counts occurrences by searching again one character after each hit. The records repeat the
    // same key endings for each member, so a count of 20 means 20 members.
    const auto count = [&text](const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("WireType"), 20U) << text;
    EXPECT_EQ(count("DataID"), 20U);
    EXPECT_EQ(count("optional\":null"), 7U);
    for (const char* absent : {"2", "3", "6", "7", "12", "19", "20"}) {
        // The leading quote matters: without it the search for member 2 would also be satisfied by
        // `12_3optional`.
        EXPECT_NE(text.find("\"" + std::string(absent) + "_3optional\":null"), std::string::npos) << absent;
    }
    EXPECT_NE(text.find(R"("15_1WireType":3,"15_2DataID":14,"15_3optional":-0.0312347412109375)"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"("17_1WireType":3,"17_2DataID":16,"17_3optional":4095.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("1_1WireType":2,"1_2DataID":0,"1_3optional":7)"), std::string::npos);
}

// Arrays (empty too), bools, 8-bit values and texts beside a secret one, as a request's records.
TEST(JsonTrace, ArrayBoolAndTextMembersInARequestsRecords) {
    namespace ra = nkt::services::rollingability::datatypes;
    ra::DT_switchControls_struct controls;
    controls.name = ra::DT_RollingAbility_switchControls_name{2};
    // The second element has all bits set, to show that array elements are written as unsigned
    // numbers too.
    controls.switchValueConfiguration =
        std::vector{ra::DT_RollingAbility_switchControls_switchValueConfiguration{1},
                    ra::DT_RollingAbility_switchControls_switchValueConfiguration{0xFFFFFFFFU}};
    ra::DT_switchControls_struct noConfigurations;
    // Set but empty, which has to be traced as `[]`; an array that was never set would be null.
    noConfigurations.switchValueConfiguration =
        std::vector<ra::DT_RollingAbility_switchControls_switchValueConfiguration>{};
    const std::vector controlRecords{controls, noConfigurations};

    nkt::services::trafficsignassist::datatypes::DT_trafficSignNotifications_struct sign;
    sign.isTrafficSignWarningActive = true;
    sign.isGongActive = false;
    // This member shares wire type 0 with the two bools above but holds an 8-bit number, so it is
    // traced as 255 and not as true. The text follows the C++ type, not the wire type.
    sign.isVzeOff = std::uint8_t{255};

    nkt::services::timemastersynch::datatypes::DT_atRequest_struct time;
    // A secret text is replaced by its length: the six letters become `<secret, 6 bytes>`. The
    // member after it is written in full, with its quotes escaped.
    time.challenge = std::string("secret");
    time.rtcTime = std::string("12:00 \"UTC\"");

    // The traces run while this table is being built, each into its own capture, and the loop
    // compares them afterwards. The first case wraps its records in a request value, which changes
    // the data key from `1_vector` to `1_undefined_type`. The third passes a second data argument,
    // which is numbered on as `2_string`.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {Trace(LogLevel::kVerbose, incidents::Event_update_tx{1},
               rk::com::json::serialization::Request_value<ra::DT_switchControls_struct>{controlRecords}),
         R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":1},"2_data":{"1_undefined_type":[{"1_1WireType":2,)"
         R"("1_2DataID":0,"1_3optional":2,"2_1WireType":2,"2_2DataID":1,"2_3optional":null,"3_1WireType":7,)"
         R"("3_2DataID":2,"3_3optional":[1,4294967295],"4_1WireType":2,"4_2DataID":3,"4_3optional":null,)"
         R"("5_1WireType":2,"5_2DataID":4,"5_3optional":null},{"1_1WireType":2,"1_2DataID":0,"1_3optional":null,)"
         R"("2_1WireType":2,"2_2DataID":1,"2_3optional":null,"3_1WireType":7,"3_2DataID":2,"3_3optional":[],)"
         R"("4_1WireType":2,"4_2DataID":3,"4_3optional":null,"5_1WireType":2,"5_2DataID":4,"5_3optional":null}]}})"},
        {Trace(LogLevel::kVerbose, incidents::Event_update_tx{2}, std::vector{sign}),
         R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":2},"2_data":{"1_vector":[{"1_1WireType":2,)"
         R"("1_2DataID":0,"1_3optional":null,"2_1WireType":0,"2_2DataID":1,"2_3optional":true,"3_1WireType":2,)"
         R"("3_2DataID":2,"3_3optional":null,"4_1WireType":0,"4_2DataID":3,"4_3optional":false,"5_1WireType":2,)"
         R"("5_2DataID":4,"5_3optional":null,"6_1WireType":0,"6_2DataID":5,"6_3optional":null,"7_1WireType":0,)"
         R"("7_2DataID":6,"7_3optional":255}]}})"},
        {Trace(LogLevel::kVerbose, incidents::Event_update_tx{3}, std::vector{time}, std::string("x")),
         R"({"1_incident":{"1_id":"Event_update_tx","2_Event_id":3},"2_data":{"1_vector":[{"1_1WireType":2,)"
         R"("1_2DataID":0,"1_3optional":null,"2_1WireType":7,"2_2DataID":1,"2_3optional":"<secret, 6 bytes>",)"
         R"("3_1WireType":7,"3_2DataID":2,"3_3optional":"12:00 \"UTC\"","4_1WireType":7,"4_2DataID":3,)"
         R"("4_3optional":null}],"2_string":"x"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

TEST(JsonTrace, DisabledLevelWritesNothingAndBadTextWritesTheDumpError) {
    // The threshold is info, so the debug trace below falls under it and must leave no text
    // behind.
    ara::log::testing::LogCapture capture(LogLevel::kInfo);
    rk::com::cpp_binding::log::trace(rk::com::cpp_binding::logger().get_target(), LogLevel::kDebug,
                                     incidents::Event_update_tx{0});
    EXPECT_TRUE(capture.Texts("CBND").empty());
    // The bytes 0xFF and 0xFE cannot occur in valid UTF-8, so this text has no JSON form.
    const std::string invalidUtf8("\xFF\xFE");
    rk::com::cpp_binding::log::trace(
        rk::com::cpp_binding::logger().get_target(), LogLevel::kInfo,
        ara::com::log::incidents::Service_instantiation_error{ox::com::runtime::Instance_id("i")}, invalidUtf8);
    const auto texts = capture.Texts("CBND");
    // One record still appears and `trace` does not throw: the log tells of the failed dump in
    // place of the data. Just a fragment of the message is compared.
    ASSERT_EQ(texts.size(), 1U);
    EXPECT_NE(texts[0].find("invalid UTF-8"), std::string::npos) << texts[0];
}

}  // namespace

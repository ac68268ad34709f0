/*
 * Drives the car body service with PDU receptions and timeouts and checks which elements are
 * served and which fields they carry. Four door elements and one element for hatches and traps are
 * each fed by several PDUs, so the central rule is how an element's presence follows from the
 * state of its PDUs. Members are addressed by index, with the doors at 0 to 3 and the hatches at
 * 4. The last test compares the published texts with the model setters and the nodes of an
 * initialised server.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/car_body/car_body_service.h"

namespace {

using namespace rest_services_test;
namespace cb = teka::server::car_body;
using Names = std::vector<std::string>;

constexpr std::size_t kDriverDoor = 0;  // then co-driver, rear driver, rear co-driver
constexpr std::size_t kHatches = 4;

class CarBodyTest : public DirectServiceTest<car_body_s2t_service::CarBodyService> {
protected:
    CarBodyTest() : DirectServiceTest("car_body") {}
};

TEST_F(CarBodyTest, EachElementAppearsWithItsFirstPdu) {
    ara::log::testing::LogCapture capture;
    // PDU 59 feeds the hatches element alone. The doors exist as members with their type already
    // set, but are not in their resource until one of their own PDUs arrives.
    Send(59, {{574, 1}});
    EXPECT_EQ(AddedLabels(capture), Names{"1"});
    const Json hatches = Served(kHatches);
    EXPECT_EQ(hatches["elementId"], 1);
    EXPECT_EQ(hatches["isFrontLidContactOpened"], true);
    EXPECT_EQ(hatches["uri"], "/CarBody/hatchesAndTraps/" + hatches["id"].get<std::string>());
    EXPECT_EQ(Count("/CarBody/doors"), 0U);
    EXPECT_EQ(FieldsOf(kDriverDoor), Names{"type"});

    Send(89, {{891, 1}, {890, 0}, {893, 2}, {892, 0}});
    // The capture has been running since before the first reception, so the hatches label "1"
    // still leads the list.
    EXPECT_EQ(AddedLabels(capture), (Names{"1", "DriverDoor", "CoDriverDoor", "RearDriverDoor", "RearCoDriverDoor"}));
    // Raw 2 of signal 893 counts as open just like raw 1 of signal 891; the doors whose signals
    // carry 0 are closed.
    const bool opened[] = {true, false, true, false};
    for (std::size_t door = 0; door < 4; ++door) EXPECT_EQ(Served(door)["isDoorOpened"], opened[door]) << door;

    // PDU 10 carries the window of the driver door. Raw 50 of signal 78 is scaled by one half to
    // 25.0.
    Send(10, {{79, 1}, {82, 0}, {78, 50}});
    const Json driver = Served(kDriverDoor);
    EXPECT_EQ(driver["isWindowInReceptionRange"], true);
    EXPECT_EQ(driver["isWindowNormed"], false);
    EXPECT_DOUBLE_EQ(driver["windowOpeningWidth"].get<double>(), 25.0);
    EXPECT_EQ(GetJson(port, "/CarBody")["versions"], Json::array({"0.3.0"}));
}

TEST_F(CarBodyTest, AnUnmappedRoofPositionWarnsAndKeepsTheLastOne) {
    Send(8, {{36, 1}, {37, 0}});
    EXPECT_EQ(Served(kHatches)["slidingRoofPosition"], "slidingPosition");
    EXPECT_EQ(Served(kHatches)["thirdSlidingRoofPosition"], "tiltingPosition");
    ara::log::testing::LogCapture capture;
    // Raw 0 and 1 have a position text, 2 has none. The capture starts after the valid reception,
    // so the single warning belongs to this one.
    Send(8, {{36, 2}, {37, 0}});
    EXPECT_EQ(capture.Count(
                  "TeKa: Could not map unknown signal value; function:  SetMappedSignalValue  for signal:  36", "CB"),
              1U);
    EXPECT_EQ(Served(kHatches)["slidingRoofPosition"], "slidingPosition");
}

// A timeout removes what its PDU fed; an element leaves its resource once every PDU that feeds it
// has timed out, a PDU never received counting as alive; a reception adds it back.
TEST_F(CarBodyTest, AnElementLeavesOnlyWhenAllItsPdusTimedOut) {
    struct Case {
        std::vector<const char*> steps;  // R<pdu> a reception, T<pdu> a timeout
        std::size_t doors;
        bool hatches;
        Names driver, hatchFields;
    };
    // What PDU 10 contributes to the driver door, plus the type, which stays through timeouts. The
    // names are listed in alphabetical order.
    const Names window{"isWindowInReceptionRange", "isWindowNormed", "type", "windowOpeningWidth"};
    // What PDU 8 contributes to the hatches element, plus the element id, which no timeout
    // removes.
    const Names roof{"elementId",
                     "slidingRoofOpeningNormingState",
                     "slidingRoofOpeningValueType",
                     "slidingRoofOpeningWidth",
                     "slidingRoofPosition",
                     "thirdSlidingRoofPosition"};
    // In the first row PDU 89 still feeds the driver door, so T10 only strips the window fields.
    // In the second the driver door has lost both its PDUs and leaves; the other three stay,
    // because their window PDUs never came and count as alive. The sixth row shows the same for
    // the hatches: PDU 59 was never received, so the element stays although T8 and T90 left it
    // nothing but its id. The last row brings it back through PDU 8 after a complete loss.
    const Case cases[] = {
        {{"R89", "R10", "T10"}, 4, false, {"isDoorOpened", "type"}, {"elementId"}},
        {{"R89", "R10", "T10", "T89"}, 3, false, {"type"}, {"elementId"}},
        {{"R89", "R10", "R9", "R13", "R11", "T89"}, 4, false, window, {"elementId"}},
        {{"R8", "R59", "R90", "T8", "T59"}, 0, true, {"type"}, {"elementId", "isRearLidOpened"}},
        {{"R8", "R59", "R90", "T8", "T59", "T90"}, 0, false, {"type"}, {"elementId"}},
        {{"R8", "R90", "T8", "T90"}, 0, true, {"type"}, {"elementId"}},
        {{"R8", "R59", "R90", "T90", "T59", "T8", "R8"}, 0, true, {"type"}, roof},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const char* step : c.steps) trace += std::string(step) + " ";
        // Puts the step sequence, such as "R89 R10 T10 ", into the message of a failing
        // expectation.
        SCOPED_TRACE(trace);
        // The expected counts depend on which PDUs were never received, so no row may inherit
        // receptions from the one before.
        Restart();
        for (const char* step : c.steps) {
            // Skips the leading letter: "R89" gives 89.
            const unsigned pdu = static_cast<unsigned>(std::stoul(step + 1));
            if (step[0] == 'T') {
                TimeOut(pdu);
            } else {
                Send(pdu);
            }
        }
        EXPECT_EQ(Count("/CarBody/doors"), c.doors);
        EXPECT_EQ(Count("/CarBody/hatchesAndTraps"), c.hatches ? 1U : 0U);
        // The fields are checked even for an element that has left, to show that its timed-out
        // values are gone too.
        EXPECT_EQ(FieldsOf(kDriverDoor), c.driver);
        EXPECT_EQ(FieldsOf(kHatches), c.hatchFields);
    }
}

TEST(CarBodyTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    const std::string doors = "This ressource shows the status of the vehicle doors.";
    const std::string hatches = "This ressource shows the status of the vehicle hatches and traps.";
    ExpectInterfaceTexts(
        "CarBody", cb::CarBodyServiceSpec(), 3814U,
        {{"doors", cb::DoorsSpec(), 1386U, doors}, {"hatchesAndTraps", cb::HatchesAndTrapsSpec(), 2333U, hatches}});
    const OrderedJson doorModel = ParseOrdered(cb::DoorsSpec())["doors"];
    const OrderedJson hatchModel = ParseOrdered(cb::HatchesAndTrapsSpec())["hatchesAndTraps"];
    // Both roof positions share the same two texts.
    const std::string positions = R"(["tiltingPosition","slidingPosition"])";
    // clang-format off
    ExpectModel(doorModel, "doors", "doorObject", {
        {"isWindowInReceptionRange", Plain("boolean")},
        {"windowOpeningWidth",       Limited("number", "0", "100")},
        {"isWindowNormed",           Plain("boolean")},
        {"name",                     Plain("string")},
        {"isDoorOpened",             Plain("boolean")},
        {"id",                       Formatted("uuid")},
        {"type",                     Enum(R"(["DriverDoor","CoDriverDoor","RearDriverDoor","RearCoDriverDoor"])")},
        {"uri",                      Formatted("uri")},
    }, "", DescriptionKey::kListed);
    ExpectModel(hatchModel, "hatchesAndTraps", "hatchesAndTrapObject", {
        {"elementId",                      Limited("integer", "1", "1")},
        {"thirdSlidingRoofPosition",       Enum(positions)},
        {"isFrontLidContactOpened",        Plain("boolean")},
        {"slidingRoofPosition",            Enum(positions)},
        {"slidingRoofOpeningWidth",        Limited("integer", "0", "100")},
        {"slidingRoofOpeningValueType",    Enum(R"(["Init","Error","LogicalValue","PhysicalValue"])")},
        {"name",                           Plain("string")},
        {"id",                             Formatted("uuid")},
        {"isRearLidOpened",                Plain("boolean")},
        {"uri",                            Formatted("uri")},
        {"slidingRoofOpeningNormingState", Limited("integer", "0", "255")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    const auto empty = teka::server::detail::EmptyUri();
    auto door = cb::DoorObject::Make("d", ara::rest::Uuid::MakeV4(), empty);
    auto hatch = cb::HatchesAndTrapObject::Make("h", ara::rest::Uuid::MakeV4(), empty);
    const OrderedJson& doorProperties = doorModel["model"]["properties"];
    const OrderedJson& hatchProperties = hatchModel["model"]["properties"];
    // The texts come from the published enum, so the setter and the interface text cannot drift
    // apart unnoticed.
    ExpectSetterAcceptsTheEnum(doorProperties["type"], [&](const std::string& v) { door->SetType(v); });
    ExpectSetterAcceptsTheEnum(hatchProperties["thirdSlidingRoofPosition"],
                               [&](const std::string& v) { hatch->SetThirdSlidingRoofPosition(v); });
    ExpectSetterAcceptsTheEnum(hatchProperties["slidingRoofPosition"],
                               [&](const std::string& v) { hatch->SetSlidingRoofPosition(v); });
    ExpectSetterAcceptsTheEnum(hatchProperties["slidingRoofOpeningValueType"],
                               [&](const std::string& v) { hatch->SetSlidingRoofOpeningValueType(v); });
    // Both limits belong to the range; 100.0 is what raw 200 gives at a factor of one half.
    for (long double ok : {0.0L, 100.0L}) EXPECT_NO_THROW(door->SetWindowOpeningWidth(ok));
    // NaN compares false with every number, so a check written as "below 0 or above 100" would let
    // it through. It has to be refused as well.
    for (long double bad : {100.5L, -0.5L, std::numeric_limits<long double>::quiet_NaN()}) {
        EXPECT_THROW(door->SetWindowOpeningWidth(bad), std::domain_error);
    }
    for (long bad : {101L, -1L}) EXPECT_THROW(hatch->SetSlidingRoofOpeningWidth(bad), std::domain_error) << bad;
    // The norming state spans a whole byte, unlike the width, which ends at 100.
    for (long ok : {0L, 255L}) EXPECT_NO_THROW(hatch->SetSlidingRoofOpeningNormingState(ok)) << ok;
    EXPECT_EQ(door->GetUri().ToString(), "/CarBody/doors/" + door->GetUuid().ToString());

    // Declared before the server, so the configuration file object is destroyed after the server
    // pointer.
    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<CarBodyServer>("car_body", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetCarBody(), "/CarBody", "CarBody", "This specification describes the CarBody service", true);
    ExpectNode(*server->GetCarBodyDoors(), "/CarBody/doors", "doors", doors, false);
    ExpectNode(*server->GetCarBodyHatchesAndTraps(), "/CarBody/hatchesAndTraps", "hatchesAndTraps", hatches, false);
}

}  // namespace

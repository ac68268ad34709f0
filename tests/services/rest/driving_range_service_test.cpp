/*
 * Sends raw signal values to the DrivingRange service in PDU 85 and reads the resulting elements
 * back as JSON from its port, so a check covers the whole way from reception through conversion to
 * the served resource. The first reception creates the elements; looking one up by index before
 * that throws. Within a test all receptions go to the same service, which remembers accepted raw
 * values and keeps converted ones, so the steps of a table depend on their order. The last test
 * needs no reception: it compares the interface texts, the setters' limits and the server's nodes
 * with each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_service_fixture.h"
#include "interface_text_checks.h"
#include "services/rest/driving_range/driving_range_service.h"

namespace {

using namespace rest_services_test;
namespace dr = teka::server::driving_range;
using Names = std::vector<std::string>;

// Member order: two notifications, two consumptions, eight ranges, the status.
constexpr std::size_t kEarly = 0, kPrimaryConsumption = 2, kSecondaryConsumption = 3, kPrimaryRange = 4,
                      kSecondaryRange = 5, kStatus = 12;
// The type text of each element, by member index: entry 12 is the status, as kStatus says. It
// serves as the expected order of the "Added [" labels and as the text of failure messages, so a
// change of the member order has to be made here and in the constants above.
const Names kRangeTypes = {"PrimaryRangeLowNotification_earlyWarning",
                           "PrimaryRangeLowNotification_lateWarning",
                           "PrimaryRangeCurrentConsumption",
                           "SecondaryRangeCurrentConsumption",
                           "PrimaryRange",
                           "SecondaryRange",
                           "TotalRange",
                           "PrimaryStaticRange",
                           "PrimaryRouteBasedRange",
                           "PrimaryRouteBasedLeftoverRange",
                           "PrimaryRouteBasedTotalRange",
                           "PrimaryMaxRange",
                           "RouteBasedRangeStatus"};
// The value signal of each range element, in member order from kPrimaryRange.
const unsigned kRangeSignals[] = {729, 731, 722, 728, 725, 727, 726, 723};

// Each test gets its own service and a freshly started Com from the base class, so no kept value
// or seen flag passes from one test to the next.
class DrivingRangeTest : public DirectServiceTest<driving_range_s2t_service::DrivingRangeService> {
protected:
    DrivingRangeTest() : DirectServiceTest("driving_range") {}
};

TEST_F(DrivingRangeTest, FirstReceptionAddsTheThirteenElementsInOrderWithEveryValue) {
    // Has to exist before the reception, since the labels are taken from the lines logged during
    // it.
    ara::log::testing::LogCapture capture;
    // The range values sit on the borders between the value types: 0 and 2044 are the lowest and
    // highest physical values, 2045 is the logical value, 2046 is Init and 2047 is Error. Ordinary
    // values such as 7 and 1500 lie between. Each signal that feeds an element has its own entry,
    // so that a mix-up of two rows would show in the checks below.
    Send(85, {{877, 255},
              {842, 0},
              {724, 123},
              {840, 1},
              {730, 2044},
              {843, 2},
              {856, 3},
              {729, 100},
              {876, 1},
              {731, 2046},
              {722, 0},
              {728, 2044},
              {725, 2045},
              {727, 2047},
              {726, 7},
              {723, 1500},
              {841, 1}});
    EXPECT_EQ(AddedLabels(capture), kRangeTypes);
    EXPECT_EQ(Served(kEarly)["value"], 255);
    EXPECT_EQ(Served(kEarly + 1)["value"], 0);  // unseen, so raw 0 is published too
    // Raw 123 in signal 724 is scaled by 0.1 to 12.3, and raw 1 in signal 840 selects the unit.
    // The secondary consumption goes the same way with 2044, giving 204.4, and unit 2.
    const Json primary = Served(kPrimaryConsumption);
    EXPECT_EQ(primary["valueType"], "PhysicalValue");
    EXPECT_DOUBLE_EQ(primary["physicalValue"].get<double>(), 12.3);
    EXPECT_EQ(primary["unit"], "kWhPer100km");
    const Json secondary = Served(kSecondaryConsumption);
    EXPECT_DOUBLE_EQ(secondary["physicalValue"].get<double>(), 204.4);
    EXPECT_EQ(secondary["unit"], "kgPer100km");
    const Json range = Served(kPrimaryRange);
    EXPECT_EQ(range["engineType"], "electric");
    EXPECT_EQ(range["valueType"], "PhysicalValue");
    EXPECT_EQ(range["physicalValue"], 100);
    // Raw 100 is physical, so the logical value was never written and the field does not exist at
    // all, rather than holding a default.
    EXPECT_FALSE(range.contains("logicalValue"));
    // A first Init publishes the value type alone.
    EXPECT_EQ(FieldsOf(kSecondaryRange), (Names{"type", "unit", "valueType"}));
    EXPECT_EQ(Served(kSecondaryRange)["valueType"], "Init");
    // Expected types in member order from the primary range. For example, the fifth is the route
    // based range, whose signal 725 carries 2045 and so becomes LogicalValue, and the sixth has
    // 2047 in signal 727 and becomes Error.
    const char* valueTypes[] = {"PhysicalValue", "Init",  "PhysicalValue", "PhysicalValue",
                                "LogicalValue",  "Error", "PhysicalValue", "PhysicalValue"};
    for (std::size_t i = 0; i < 8; ++i) {
        // One unit signal, 876, feeds all eight ranges, whereas the engine type from signal 856
        // reaches the primary range alone, which is index 0 here.
        EXPECT_EQ(Served(kPrimaryRange + i)["unit"], "mi") << kRangeTypes[kPrimaryRange + i];
        EXPECT_EQ(Served(kPrimaryRange + i)["valueType"], valueTypes[i]) << kRangeTypes[kPrimaryRange + i];
        EXPECT_EQ(Served(kPrimaryRange + i).contains("engineType"), i == 0);
    }
    EXPECT_EQ(Served(kPrimaryRange + 4)["logicalValue"], 2045);
    EXPECT_EQ(Served(kStatus)["isActive"], true);
    // The id differs from one element to the next, so the expected uri is put together from the id
    // that the element itself serves.
    EXPECT_EQ(Served(kStatus)["uri"], "/DrivingRange/status/" + Served(kStatus)["id"].get<std::string>());
    EXPECT_EQ(GetJson(port, "/DrivingRange")["versions"], Json::array({"0.3.0"}));
}

// The value type decides which value a raw value reaches; the other keeps what it had. A refused
// raw value is converted (and logged) again at the next reception only while the conversion has
// not been accepted since the element was published: then its seen flag is still clear.
TEST_F(DrivingRangeTest, RangeAndConsumptionValuesFollowTheirValueTypes) {
    // One reception and what the primary range and primary consumption must show after it. The
    // consumption has no logical value, so for it a raw value beyond 2044 changes the type and is
    // refused as a value, which consumptionRefused counts.
    struct Step {
        unsigned range, consumption;
        const char* rangeType;
        long physical, logical;  // < 0: absent
        const char* consumptionType;
        double consumptionValue;  // < 0: absent
        std::size_t consumptionRefused;
    };
    // The steps run in order on one service. Physical 100 from the third step is still there in
    // the fourth, where 2045 sets only the logical value, and both stay through Init and Error
    // until 500 replaces the physical one. The top raw value differs by kind: 2047 is Error for a
    // range but Init for a consumption.
    const Step steps[] = {
        {2046, 2047, "Init", -1, -1, "Init", -1, 1},
        {2046, 2047, "Init", -1, -1, "Init", -1, 1},  // not accepted yet: tried again
        {100, 123, "PhysicalValue", 100, -1, "PhysicalValue", 12.3, 0},
        {2045, 2045, "LogicalValue", 100, 2045, "LogicalValue", 12.3, 1},
        {2046, 2047, "Init", 100, 2045, "Init", 12.3, 1},
        {2047, 2047, "Error", 100, 2045, "Init", 12.3, 0},  // unchanged after an accepted value
        {500, 2044, "PhysicalValue", 500, 2045, "PhysicalValue", 204.4, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.range) + " " + std::to_string(s.consumption));
        // A new capture for each step, so that the count below holds the lines of this reception
        // alone.
        ara::log::testing::LogCapture capture;
        Send(85, {{729, s.range}, {724, s.consumption}});
        const Json range = Served(kPrimaryRange);
        EXPECT_EQ(range["valueType"], s.rangeType);
        // An absent field yields the default -1, which is how the table writes absence. No raw
        // value converts to a negative number, so the two cannot be confused.
        EXPECT_EQ(range.value("physicalValue", -1L), s.physical);
        EXPECT_EQ(range.value("logicalValue", -1L), s.logical);
        const Json consumption = Served(kPrimaryConsumption);
        EXPECT_EQ(consumption["valueType"], s.consumptionType);
        EXPECT_DOUBLE_EQ(consumption.value("physicalValue", -1.0), s.consumptionValue);
        // The signal number is part of the searched text, so refusals of other signals in the same
        // PDU do not count.
        EXPECT_EQ(capture.Count("Domain Error in SetVal_ValType :  Value out of range  for signal:  724"),
                  s.consumptionRefused);
    }
}

TEST_F(DrivingRangeTest, UnitsEngineTypeAndStatusMapTheirRawValues) {
    const std::string unmapped = "Could not map unknown signal value; function:  SetMappedSignalValue  for signal:  ";
    struct Step {
        // Raw values of the unit, engine type and status signals with the texts served afterwards.
        // The warnings are those of this reception only, while the texts may stem from an earlier
        // step.
        unsigned unit, engine, status;
        const char* unitText;    // nullptr: absent
        const char* engineText;  // nullptr: absent
        bool active;
        std::size_t unitWarnings, engineWarnings;
    };
    // Raw unit 2 and engine 6 have no text. At first the fields stay absent and each reception
    // warns again. Once 1 and 3 have been mapped, the same unknown values leave "mi" and
    // "electric" in place, warn once more in the fourth step and are silent in the fifth, being
    // unchanged. For the status, 1 and 2 both give true and 0 gives false.
    const Step steps[] = {
        {2, 6, 2, nullptr, nullptr, true, 8, 1},  // one warning per range element
        {2, 6, 1, nullptr, nullptr, true, 8, 1},  // not mapped yet: warned again; 2 -> 1 is true again
        {1, 3, 0, "mi", "electric", false, 0, 0},     {2, 6, 0, "mi", "electric", false, 8, 1},
        {2, 6, 0, "mi", "electric", false, 0, 0},  // unchanged after a mapped value
        {0, 0, 0, "km", "notInstalled", false, 0, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.unit) + " " + std::to_string(s.engine));
        ara::log::testing::LogCapture capture;
        Send(85, {{876, s.unit}, {856, s.engine}, {841, s.status}});
        EXPECT_EQ(capture.Count(unmapped + "876"), s.unitWarnings);
        EXPECT_EQ(capture.Count(unmapped + "856"), s.engineWarnings);
        for (std::size_t i = 0; i < 8; ++i) {
            const Json range = Served(kPrimaryRange + i);
            EXPECT_EQ(range.contains("unit"), s.unitText != nullptr) << kRangeTypes[kPrimaryRange + i];
            // The JSON object is const, and reading an absent key of a const object with the index
            // operator is undefined, so the field is read only where it is expected.
            if (s.unitText != nullptr) {
                EXPECT_EQ(range["unit"], s.unitText);
            }
            EXPECT_EQ(range.contains("engineType"), i == 0 && s.engineText != nullptr);
        }
        if (s.engineText != nullptr) {
            EXPECT_EQ(Served(kPrimaryRange)["engineType"], s.engineText);
        }
        EXPECT_EQ(Served(kStatus)["isActive"], s.active);
    }
}

TEST_F(DrivingRangeTest, TimeoutLeavesEveryElementWithItsTypeAndTheNextReceptionRestoresThem) {
    Send(85, {{724, 123}, {729, 2045}, {856, 1}, {877, 4}, {841, 1}});
    // The elements leave their resources but stay in the mapping, so they can still be looked up
    // by index below although none is served.
    TimeOut(85);
    for (const char* resource : {"ranges", "rangeCalcConsumptions", "notifications", "status"}) {
        EXPECT_EQ(Count(std::string("/DrivingRange/") + resource), 0U) << resource;
    }
    // FieldsOf leaves out name, id and uri, so type alone means that values, units and value types
    // were all removed and not just hidden from the resources.
    for (std::size_t i = 0; i < kRangeTypes.size(); ++i) EXPECT_EQ(FieldsOf(i), Names{"type"}) << kRangeTypes[i];
    // Made only now, so the labels of the first reception are not among those compared.
    ara::log::testing::LogCapture capture;
    // The payload equals the one before the timeout. If the timeout left the values marked as
    // seen, they would pass for unchanged, and the elements would come back without them.
    Send(85, {{724, 123}, {729, 2045}, {856, 1}, {877, 4}, {841, 1}});
    EXPECT_EQ(AddedLabels(capture), kRangeTypes);
    EXPECT_EQ(Served(kPrimaryRange)["logicalValue"], 2045);
    EXPECT_EQ(Served(kPrimaryRange)["engineType"], "petrol");
    EXPECT_EQ(Served(kEarly)["value"], 4);
    EXPECT_EQ(Served(kStatus)["isActive"], true);
}

TEST(DrivingRangeTreeTest, InterfaceTextsNodesAndModelFollowTheTree) {
    // The four descriptions are used twice, for the interface texts here and for the server's
    // nodes at the end, so the two cannot drift apart unnoticed.
    const std::string generated = "This text was generated, because empty descriptions are not allowed";
    const std::string ranges = "Gives the values for ranges.";
    const std::string consumptions = "Gives the range calculation based consumption values.";
    const std::string status =
        "Describes the status wheter the route guidance ist active and an the routebasedranges should be used.";
    ExpectInterfaceTexts("DrivingRange", dr::DrivingRangeServiceSpec(), 7048U,
                         {{"ranges", dr::RangesSpec(), 3050U, ranges},
                          {"rangeCalcConsumptions", dr::RangeCalcConsumptionsSpec(), 1828U, consumptions},
                          {"notifications", dr::NotificationsSpec(), 1096U, generated},
                          {"status", dr::StatusSpec(), 971U, status}});
    // Each spec holds its model under the name of its resource. The results are copies, as the
    // parsed document is a temporary that ends with the statement.
    const OrderedJson rangeModel = ParseOrdered(dr::RangesSpec())["ranges"];
    const OrderedJson consumptionModel = ParseOrdered(dr::RangeCalcConsumptionsSpec())["rangeCalcConsumptions"];
    const OrderedJson noteModel = ParseOrdered(dr::NotificationsSpec())["notifications"];
    const OrderedJson statusModel = ParseOrdered(dr::StatusSpec())["status"];
    const std::string valueTypes = Enum(R"(["Init","Error","LogicalValue","PhysicalValue"])");
    // clang-format off
    ExpectModel(rangeModel, "ranges", "rangeObject", {
        {"physicalValue", Limited("integer", "0", "2044")},
        {"unit",          Enum(R"(["km","mi"])")},
        {"logicalValue",  Limited("integer", "2045", "2045")},
        {"valueType",     valueTypes},
        {"name",          Plain("string")},
        {"engineType",    Enum(R"(["notInstalled","petrol","gas","electric","unknown","notSupported"])")},
        {"id",            Formatted("uuid")},
        {"type",          Enum(R"(["PrimaryRange","SecondaryRange","TotalRange","PrimaryStaticRange",)"
                               R"("PrimaryRouteBasedRange","PrimaryRouteBasedLeftoverRange",)"
                               R"("PrimaryRouteBasedTotalRange","PrimaryMaxRange"])")},
        {"uri",           Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // Unlike a range, a consumption has no logicalValue, although its value types include
    // LogicalValue. The maximum 204.4 is raw 2044 times 0.1.
    ExpectModel(consumptionModel, "rangeCalcConsumptions", "rangeCalcConsumptionObject", {
        {"physicalValue", Limited("number", "0", "204.4")},
        {"unit",          Enum(R"(["literPer100km","kWhPer100km","kgPer100km"])")},
        {"valueType",     valueTypes},
        {"name",          Plain("string")},
        {"id",            Formatted("uuid")},
        {"type",          Enum(R"(["PrimaryRangeCurrentConsumption","SecondaryRangeCurrentConsumption"])")},
        {"uri",           Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // A notification has no value type: its whole span from 0 to 255 is plain value, which is why
    // raw 255 is served as such.
    ExpectModel(noteModel, "notifications", "notificationObject", {
        {"name",  Plain("string")},
        {"id",    Formatted("uuid")},
        {"type",  Enum(R"(["PrimaryRangeLowNotification_earlyWarning","PrimaryRangeLowNotification_lateWarning"])")},
        {"uri",   Formatted("uri")},
        {"value", Limited("integer", "0", "255")},
    }, "", DescriptionKey::kListed);
    ExpectModel(statusModel, "status", "statusObject", {
        {"name",     Plain("string")},
        {"id",       Formatted("uuid")},
        {"isActive", Plain("boolean")},
        {"type",     Enum(R"(["RouteBasedRangeStatus"])")},
        {"uri",      Formatted("uri")},
    }, "", DescriptionKey::kListed);
    // clang-format on
    EXPECT_EQ(rangeModel["model"]["properties"]["type"]["description"].get<std::string>().size(), 1064U);

    // Elements made on their own, without server or resource, so the setters can be called
    // directly and their exceptions reach the test.
    const auto empty = teka::server::detail::EmptyUri();
    auto range = dr::RangeObject::Make("r", ara::rest::Uuid::MakeV4(), empty);
    auto consumption = dr::RangeCalcConsumptionObject::Make("c", ara::rest::Uuid::MakeV4(), empty);
    auto note = dr::NotificationObject::Make("n", ara::rest::Uuid::MakeV4(), empty);
    auto state = dr::StatusObject::Make("s", ara::rest::Uuid::MakeV4(), empty);
    // References into the two models above, which live to the end of the test.
    const OrderedJson& rp = rangeModel["model"]["properties"];
    const OrderedJson& cp = consumptionModel["model"]["properties"];
    // The setters are held against the enums of the published models, so a text that the interface
    // offers but a setter refuses would show up.
    ExpectSetterAcceptsTheEnum(rp["unit"], [&](const std::string& v) { range->SetUnit(v); });
    ExpectSetterAcceptsTheEnum(rp["valueType"], [&](const std::string& v) { range->SetValueType(v); });
    ExpectSetterAcceptsTheEnum(rp["engineType"], [&](const std::string& v) { range->SetEngineType(v); });
    ExpectSetterAcceptsTheEnum(rp["type"], [&](const std::string& v) { range->SetType(v); });
    ExpectSetterAcceptsTheEnum(cp["unit"], [&](const std::string& v) { consumption->SetUnit(v); });
    ExpectSetterAcceptsTheEnum(cp["valueType"], [&](const std::string& v) { consumption->SetValueType(v); });
    ExpectSetterAcceptsTheEnum(cp["type"], [&](const std::string& v) { consumption->SetType(v); });
    ExpectSetterAcceptsTheEnum(noteModel["model"]["properties"]["type"],
                               [&](const std::string& v) { note->SetType(v); });
    ExpectSetterAcceptsTheEnum(statusModel["model"]["properties"]["type"],
                               [&](const std::string& v) { state->SetType(v); });
    // This unit is valid for a consumption but not for a range. The exception is caught by hand
    // because its message is checked too; ADD_FAILURE is reached only if nothing was thrown.
    try {
        range->SetUnit("kWhPer100km");
        ADD_FAILURE() << "accepted";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported type: kWhPer100km");
    }
    // One step outside the limits at either end: 2045 belongs to the logical value, which in turn
    // accepts neither of its neighbours 2044 and 2046.
    for (long bad : {2045L, -1L}) EXPECT_THROW(range->SetPhysicalValue(bad), std::domain_error) << bad;
    for (long bad : {2044L, 2046L}) EXPECT_THROW(range->SetLogicalValue(bad), std::domain_error) << bad;
    // In double, 2044 * 0.1 comes out slightly above 204.4, so a limit taken as the exact decimal
    // would refuse the highest raw value that a reception may bring.
    EXPECT_NO_THROW(consumption->SetPhysicalValue(static_cast<long double>(2044 * 0.1)));
    EXPECT_NO_THROW(consumption->SetPhysicalValue(204.4L));  // below the double's 204.40000000000000568
    // One raw step beyond either limit: 204.5 would be raw 2045, which is already the logical
    // value.
    for (long double bad : {204.5L, -0.1L}) EXPECT_THROW(consumption->SetPhysicalValue(bad), std::domain_error);
    EXPECT_NO_THROW(note->SetValue(255));
    EXPECT_THROW(note->SetValue(256), std::domain_error);
    EXPECT_TRUE(state->SetIsActive(false));  // the first write of a new field is forced
    // Needs a new object, because the enum check above has set types on the first one. Until
    // SetType is called, the type is empty.
    EXPECT_EQ(dr::RangeObject::Make("r", ara::rest::Uuid::MakeV4(), empty)->GetType(), "");

    // Declared before the server that is given its path, and so destroyed after it. The server is
    // built bare, without the service around it, as only its nodes are looked at.
    ConfigFile conf;
    auto server = ara::rest::MakeSharedPointer<DrivingRangeServer>("driving_range", conf.Path());
    server->InitServices();
    ExpectNode(*server->GetDrivingRange(), "/DrivingRange", "DrivingRange",
               "This specification describes the DrivingRange service", true);
    // These paths are the resources under which the timeout test counts elements, so renaming a
    // node means changing both tests.
    ExpectNode(*server->GetDrivingRangeRanges(), "/DrivingRange/ranges", "ranges", ranges, false);
    ExpectNode(*server->GetDrivingRangeRangeCalcConsumptions(), "/DrivingRange/rangeCalcConsumptions",
               "rangeCalcConsumptions", consumptions, false);
    ExpectNode(*server->GetDrivingRangeNotifications(), "/DrivingRange/notifications", "notifications", generated,
               false);
    ExpectNode(*server->GetDrivingRangeStatus(), "/DrivingRange/status", "status", status, false);
}

}  // namespace

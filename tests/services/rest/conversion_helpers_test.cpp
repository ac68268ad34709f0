/*
 * Tests the helpers that read a signal from Com, decide whether it has to be written and pass it
 * on to setters of a model element. Raw bytes enter through Com_RxIndication, the helper under
 * test gets the signal number, a cache for the last raw value and a flag that tells whether a
 * value was taken before, and the outcome is read from recorded calls, element fields and the log.
 * The first tests use a simple recording object; the later ones use real model elements with the
 * constants of their signals. Com has to be started before a reception, which the fixture does for
 * each test.
 */
#include "services/rest/conversion_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "rest_services_test_support.h"
#include "services/rest/car_body/car_body_resources.h"
#include "services/rest/driving_range/driving_range_resources.h"
#include "tests/common/com_matrix_payload.h"

namespace {

using namespace helper_classes::teka_helpers::server;
using rest_services_test::StartCom;

// Records what the helpers hand over; rejects what a model outside 0..100 would.
struct Probe {
    // Accepted calls in order, as text, so one comparison checks value, type and sequence of the
    // setters.
    std::vector<std::string> calls;
    bool SetLong(long v) {
        // Throws before recording, so a refused value leaves no trace in calls.
        if (v > 100) throw std::domain_error("Value out of range");
        calls.push_back("long " + std::to_string(v));
        return true;
    }
    bool SetBool(bool v) {
        calls.push_back(v ? "true" : "false");
        return true;
    }
    bool SetText(const std::string& v) {
        // Not a domain_error on purpose of the case: it leads to the helper's other message,
        // "Exception Error".
        if (v == "bad") throw std::runtime_error("boom");
        calls.push_back("text " + v);
        return true;
    }
    bool SetReal(long double v) {
        if (v > 100) throw std::domain_error("Value out of range");
        // std::to_string prints six decimals, hence "real 32.000000" in the expectations.
        calls.push_back("real " + std::to_string(static_cast<double>(v)));
        return true;
    }
};

// PDU 86 carries byte signals 878 (byte 0), 879, 880, 881 (byte 3).
void Feed86(std::uint8_t b0, std::uint8_t b3 = 0) {
    // One byte per signal, so the raw value is simply the byte. info below only points into this
    // vector, which has to live until the reception call returns.
    std::vector<uint8_t> bytes{b0, 0, 0, b3, 0};
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    Com_RxIndication(86, &info);
}

class ConversionHelpers : public ::testing::Test {
protected:
    void SetUp() override { StartCom(); }
    void TearDown() override { rest_services_test::StopCom(); }
    // Runs from the construction of the fixture, so message counts add up over a whole test unless
    // it calls Clear.
    ara::log::testing::LogCapture capture;
    ara::log::Logger& logger = ara::log::CreateLogger("TST", "test");
    Probe sut;
};

TEST(GetValTypeTest, ClassifiesInRuleOrder) {
    struct Case {
        std::uint32_t raw, init, error, min, max;
        const char* expected;
    };
    // The rows where two rules match fix the order. Raw 255 is both init and error code and gives
    // "Init"; raw 3 is the error code and also inside 3..6 and gives "Error". The range comes
    // after these and includes its limits, as 254 with a maximum of 254 shows. What is left, above
    // or below the range, is "LogicalValue".
    const Case cases[] = {
        {255, 255, 255, 0, 254, "Init"},        {254, 255, 255, 0, 254, "PhysicalValue"},
        {0, 255, 255, 0, 254, "PhysicalValue"}, {7, 1, 2, 3, 6, "LogicalValue"},
        {2, 1, 3, 3, 6, "LogicalValue"},        {3, 1, 3, 3, 6, "Error"},
        {1022, 1022, 1022, 0, 1021, "Init"},    {1023, 1022, 1022, 0, 1021, "LogicalValue"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetValType(c.raw, c.init, c.error, c.min, c.max), c.expected) << c.raw;
    }
}

TEST_F(ConversionHelpers, PlainValueWritesFirstTimeThenOnlyOnChange) {
    std::uint8_t cache = 0;
    bool seen = false;
    Feed86(0);
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));  // 0 == cache, but unseen
    // The same raw value again, now with the flag set: the helper returns false and calls no
    // setter.
    EXPECT_FALSE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("No value changed for signal:"), 1U);
    Feed86(42);
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    Feed86(200);  // rejected by the element: logged, the element keeps 42
    // True means that a value was processed, not that the element accepted it.
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("Domain Error in SetSignalValue"), 1U);
    std::uint8_t freshCache = 0;  // never accepted yet: retried on every pass while rejected
    bool freshSeen = false;
    EXPECT_TRUE(SetSignalValue(878, sut, freshCache, &Probe::SetLong, freshSeen, logger));
    EXPECT_TRUE(SetSignalValue(878, sut, freshCache, &Probe::SetLong, freshSeen, logger));
    // A refused first value must not set the flag, otherwise the second pass would have been
    // skipped as unchanged.
    EXPECT_FALSE(freshSeen);
    // One refusal from the first cache and two from the fresh one.
    EXPECT_EQ(capture.Count("Domain Error in SetSignalValue"), 3U);
    std::uint8_t boolCache = 0;
    bool boolSeen = false;
    // For a bool setter a raw value other than 0 becomes true, here 7.
    Feed86(7);
    EXPECT_TRUE(SetSignalValue(878, sut, boolCache, &Probe::SetBool, boolSeen, logger));
    EXPECT_EQ(sut.calls, (std::vector<std::string>{"long 0", "long 42", "true"}));
}

TEST_F(ConversionHelpers, UnavailableSignalDoesNotSwallowTheNextChange) {
    std::uint8_t cache = 0;
    bool seen = false;
    Feed86(5);
    ASSERT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    Feed86(9);
    // PDU 86's groups stopped: Com answers "not available" but still delivers 9.
    Com_IpduGroupVector none{};
    // An empty group vector leaves no group active.
    Com_ClearIpduGroupVector(none);
    Com_IpduGroupControl(none, FALSE);
    // The call must leave the cache at 5. Had it stored the delivered 9, the same 9 after the
    // restart would count as unchanged and never reach the element.
    EXPECT_FALSE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("COM_SERVICE_NOT_AVAILABLE"), 1U);
    StartCom();
    Feed86(9);
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(sut.calls, (std::vector<std::string>{"long 5", "long 9"}));
}

TEST_F(ConversionHelpers, ValueTypeScalesOnlyInsideRange) {
    // Inside 1..80 the result is offset + factor × raw, so raw 1 gives 15 + 1 × 1 = 16. Raw 0 is
    // the init code and 90 lies above the maximum; both are handed over as they are.
    std::uint8_t offset = 15, factor = 1, init = 0, error = 0, min = 1, max = 80;
    struct Case {
        std::uint8_t raw;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, {"text Init", "long 0"}},  // outside: unscaled
        {1, {"text PhysicalValue", "long 16"}},
        {90, {"text LogicalValue", "long 90"}},  // outside: unscaled
        {150, {"text LogicalValue"}},            // 150 rejected by the setter
    };
    // Shared by the rows. The first raw value equals the cache and is written only because the
    // flag is still false; each later row brings a different raw value.
    std::uint8_t cache = 0;
    bool seen = false;
    for (const auto& c : cases) {
        sut.calls.clear();
        Feed86(c.raw);
        // True also for 150: the type text is written although the setter refuses the number.
        EXPECT_TRUE(SetVal_ValType(878, sut, cache, offset, factor, init, error, min, max, &Probe::SetLong,
                                   &Probe::SetText, seen, logger));
        EXPECT_EQ(sut.calls, c.calls) << int(c.raw);
    }
}

TEST_F(ConversionHelpers, MappedUnknownValueWarnsEveryPassUntilMapped) {
    // Raw 3 is missing from the table, and raw 2 maps to the text that makes the setter throw, so
    // lookup failure and setter failure are told apart.
    const std::map<unsigned char, std::string> table{{0, "off"}, {1, "on"}, {2, "bad"}};
    std::uint8_t cache = 0;
    bool seen = false;
    Feed86(3);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    // No value has been accepted yet, so the same unmapped raw value is looked up and reported
    // again.
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_EQ(capture.Count("Could not map unknown signal value"), 2U);
    Feed86(2);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_EQ(capture.Count("Exception Error in SetMappedSignalValue"), 1U);
    Feed86(1);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    // With "on" accepted, the same raw value is now unchanged.
    EXPECT_FALSE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_EQ(sut.calls, (std::vector<std::string>{"text on"}));
}

TEST_F(ConversionHelpers, PhysicalAndLogicalValues) {
    std::uint8_t offset = 0, min = 0;
    double factor = 0.32;
    std::uint16_t init = 250, error = 250, max = 200;
    std::uint8_t cache = 0;  // signal 878 is 8 bits wide here
    bool seen = false;
    struct Case {
        std::uint8_t raw;
        std::vector<std::string> calls;
    };
    // Raw 100 lies inside 0..200 and gives 100 × 0.32 = 32, passed to the real and the integer
    // setter. Raw 201 is above the maximum, stays unscaled and exceeds the limit of 100 in both.
    const Case cases[] = {
        {100, {"text PhysicalValue", "real 32.000000", "long 32"}},
        {201, {"text LogicalValue"}},  // 201 rejected by both setters, logged, still seen
    };
    for (const auto& c : cases) {
        sut.calls.clear();
        Feed86(c.raw);
        EXPECT_TRUE(SetValues_ValType(878, sut, cache, offset, factor, init, error, min, max, &Probe::SetText,
                                      &Probe::SetReal, &Probe::SetLong, seen, logger));
        EXPECT_EQ(sut.calls, c.calls) << int(c.raw);
        EXPECT_TRUE(seen);
    }
    // function_1 and function_2 are the two value setters. Each refusal is caught on its own, so
    // the first does not keep the second from being called.
    EXPECT_EQ(capture.Count("Domain Error of function_1 in"), 1U);
    EXPECT_EQ(capture.Count("Domain Error of function_2 in"), 1U);
}

// One reception of the PDU carrying this raw value at the signal's place in the Com matrix.
void Feed(PduIdType pdu, unsigned signal, std::uint64_t raw) {
    // The matrix places the raw value, so signals wider than a byte can be fed too, such as signal
    // 729 with 2047.
    std::vector<uint8_t> bytes = com_matrix::Matrix::Build().Payload(pdu, {{signal, raw}});
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    Com_RxIndication(pdu, &info);
}

// A new element without values, so a field found later was written by the helper under test.
template <typename E>
std::shared_ptr<E> Fresh() {
    return E::Make("e", ara::rest::Uuid::MakeV4(), teka::server::detail::EmptyUri());
}

// An integer property, -1 when absent; a real one, -1 when absent.
long IntOf(const teka::BaseType& e, const char* name) {
    // The raw and physical values in these tests are not negative, so -1 cannot be mistaken for
    // one.
    return e.HasField(name) ? e.GetFieldValue<ara::rest::ogm::Int>(name) : -1L;
}
long double RealOf(const teka::BaseType& e, const char* name) {
    return e.HasField(name) ? e.GetFieldValue<ara::rest::ogm::Real>(name) : -1.0L;
}
std::string TextOf(const teka::BaseType& e, const char* name) {
    return e.HasField(name) ? e.GetFieldValue<ara::rest::ogm::String>(name) : std::string("-");
}

// The ranges' constants are integers, so the physical value (given as a real and truncated by an
// integer setter) and the logical one (rounded) both equal 0 + 1 × raw inside 0..2044; the range
// element then takes the one its limits allow.
TEST_F(ConversionHelpers, RangeConstantsGivePhysicalAndLogicalTheSameIntegerValue) {
    // Takes whatever it is given, which shows what the helper hands over before an element's
    // limits apply.
    struct Recorder {
        std::string type;
        long physical = -1, logical = -1;
        // The comma operator stores the value and then returns true, as the element setters do on
        // success.
        bool SetType(const std::string& v) { return type = v, true; }
        bool SetPhysical(long v) { return physical = v, true; }
        bool SetLogical(long v) { return logical = v, true; }
    };
    std::uint8_t offset = 0, factor = 1, min = 0;
    std::uint16_t init = 2046, error = 2047, max = 2044;
    struct Case {
        std::uint16_t raw;
        const char* type;
        long physical, logical;  // what the range element keeps, -1: absent
    };
    // Up to 2044 the element keeps the value as physical and refuses it as logical. Raw 2045 is
    // the reverse. The codes 2046 and 2047 are refused by both, so only the type remains.
    const Case cases[] = {
        {0, "PhysicalValue", 0, -1},      {100, "PhysicalValue", 100, -1}, {2044, "PhysicalValue", 2044, -1},
        {2045, "LogicalValue", -1, 2045}, {2046, "Init", -1, -1},          {2047, "Error", -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        Feed(85, 729, c.raw);
        Recorder recorder;
        // A new cache and flag for each row, so raw 0 is written although it equals the initial
        // cache.
        std::uint16_t cache = 0;
        bool seen = false;
        EXPECT_TRUE(SetValues_ValType(729, recorder, cache, offset, factor, init, error, min, max, &Recorder::SetType,
                                      &Recorder::SetPhysical, &Recorder::SetLogical, seen, logger));
        // Both branches give the raw value itself: 100 becomes 0 + 1 × 100, and 2045 is passed on
        // unscaled.
        const long integer = c.raw <= max ? static_cast<long>(offset) + static_cast<long>(factor) * c.raw : c.raw;
        EXPECT_EQ(recorder.physical, integer);
        EXPECT_EQ(recorder.logical, integer);
        EXPECT_EQ(recorder.type, c.type);

        auto range = Fresh<teka::server::driving_range::RangeObject>();
        // The same reception is read a second time. With the recorder's cache and flag it would
        // count as unchanged and the range element would stay empty.
        std::uint16_t rangeCache = 0;
        bool rangeSeen = false;
        SetValues_ValType(729, *range, rangeCache, offset, factor, init, error, min, max,
                          &teka::server::driving_range::RangeObject::SetValueType,
                          &teka::server::driving_range::RangeObject::SetPhysicalValue,
                          &teka::server::driving_range::RangeObject::SetLogicalValue, rangeSeen, logger);
        EXPECT_EQ(TextOf(*range, "valueType"), c.type);
        EXPECT_EQ(IntOf(*range, "physicalValue"), c.physical);
        EXPECT_EQ(IntOf(*range, "logicalValue"), c.logical);
        EXPECT_TRUE(rangeSeen);  // set even when a value was refused
    }
}

TEST_F(ConversionHelpers, ConsumptionIsRawTimesATenthInDoublePrecision) {
    using Consumption = teka::server::driving_range::RangeCalcConsumptionObject;
    std::uint8_t offset = 0, min = 0;
    double factor = 0.1;
    std::uint16_t init = 2047, error = 2047, max = 2044;
    struct Case {
        std::uint16_t raw;
        const char* type;
        long double value;  // -1: absent
    };
    // The expected values are double literals widened to long double because the helper's product
    // is a double. A literal such as 12.3L is a different number and the exact comparison would
    // fail.
    const Case cases[] = {{0, "PhysicalValue", 0.0L},
                          {123, "PhysicalValue", static_cast<long double>(12.3)},
                          {2044, "PhysicalValue", static_cast<long double>(204.4)},
                          {2045, "LogicalValue", -1.0L},
                          {2047, "Init", -1.0L}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        Feed(85, 724, c.raw);
        auto element = Fresh<Consumption>();
        std::uint16_t cache = 0;
        bool seen = false;
        // The value setter comes before the type setter here, while SetValues_ValType takes the
        // type setter first.
        SetVal_ValType(724, *element, cache, offset, factor, init, error, min, max, &Consumption::SetPhysicalValue,
                       &Consumption::SetValueType, seen, logger);
        EXPECT_EQ(TextOf(*element, "valueType"), c.type);
        EXPECT_EQ(RealOf(*element, "physicalValue"), c.value);
        // The flag follows the number alone: for 2045 and 2047 the type is written, but the
        // refused value leaves it false.
        EXPECT_EQ(seen, c.value >= 0);
    }
}

TEST_F(ConversionHelpers, WindowOpeningIsHalfTheRawValueUpTo200) {
    using Door = teka::server::car_body::DoorObject;
    // Raw 199 gives 199 × 0.5 = 99.5 and the maximum 200 gives exactly 100.
    std::uint8_t offset = 0, min = 0, max = 200;
    double factor = 0.5;
    const std::pair<std::uint8_t, long double> cases[] = {
        {0, 0.0L}, {1, 0.5L}, {199, 99.5L}, {200, 100.0L}, {201, -1.0L}};  // 201: passed on as 201.0, refused
    for (const auto& [raw, width] : cases) {
        SCOPED_TRACE(int(raw));
        // Each row expects either no refusal or one, so messages from earlier rows have to go.
        capture.Clear();
        Feed(10, 78, raw);
        auto door = Fresh<Door>();
        std::uint8_t cache = 0;
        bool seen = false;
        EXPECT_TRUE(SetScaledSignalValue(78, *door, cache, offset, factor, min, max, &Door::SetWindowOpeningWidth, seen,
                                         logger));
        // Halves are exact in binary floating point, so comparing without a tolerance works.
        EXPECT_EQ(RealOf(*door, "windowOpeningWidth"), width);
        EXPECT_EQ(capture.Count("Domain Error in SetScaledSignalValue :  Value out of range  for signal:  78"),
                  width < 0 ? 1U : 0U);
    }
}

// Under a conversion the elements refuse a value without throwing; the helpers must log it and
// retry it on the next reception as after a throw, and leave no listener behind.
TEST_F(ConversionHelpers, RefusedValuesAreLoggedAndRetriedAsThrownOnes) {
    using Door = teka::server::car_body::DoorObject;
    using Range = teka::server::driving_range::RangeObject;
    std::uint8_t offset = 0, min = 0, max = 200, one = 1;
    double factor = 0.5;
    // Fed once for both passes below; the second conversion happens because the refused value left
    // the flag false.
    Feed(10, 78, 201);
    auto door = Fresh<Door>();
    std::uint8_t cache = 0;
    bool seen = false;
    for (std::size_t pass = 1; pass <= 2; ++pass) {
        EXPECT_TRUE(SetScaledSignalValue(78, *door, cache, offset, factor, min, max, &Door::SetWindowOpeningWidth, seen,
                                         logger));
        EXPECT_FALSE(seen);
        EXPECT_EQ(capture.Count("Domain Error in SetScaledSignalValue :  Value out of range  for signal:  78"), pass);
    }
    // Once the helper has returned, a direct call throws again. A listener left behind would still
    // turn the refusal into a silent one.
    EXPECT_THROW(door->SetWindowOpeningWidth(201.0L), std::domain_error);

    // Init: both values are refused, each logged on its own.
    std::uint16_t init = 2046, error = 2047, rangeMax = 2044, rangeCache = 0;
    Feed(85, 729, 2046);
    auto range = Fresh<Range>();
    bool rangeSeen = false;
    // min also serves as the offset, both being 0, and one is the factor.
    SetValues_ValType(729, *range, rangeCache, min, one, init, error, min, rangeMax, &Range::SetValueType,
                      &Range::SetPhysicalValue, &Range::SetLogicalValue, rangeSeen, logger);
    for (const char* function : {"function_1", "function_2"}) {
        EXPECT_EQ(capture.Count(std::string("Domain Error of ") + function +
                                " in SetValues_ValType :  Value out of range  for signal:  729"),
                  1U)
            << function;
    }
    // This helper sets its flag although both values were refused, whereas SetScaledSignalValue
    // above left its flag false.
    EXPECT_TRUE(rangeSeen);
    // As with the door, the setter must throw again after the conversion has ended.
    EXPECT_THROW(range->SetLogicalValue(2046), std::domain_error);
}

// One raw value feeds the value type with the norming state and the integer opening width; the
// error code equals the init code, so "Error" never results.
TEST_F(ConversionHelpers, SlidingRoofRawValueGivesTypeNormingStateAndWidth) {
    using Hatch = teka::server::car_body::HatchesAndTrapObject;
    std::uint8_t offset = 0, factor = 1, init = 126, error = 126, min = 0, max = 100;
    struct Case {
        std::uint8_t raw;
        const char* type;
        long width;  // -1: absent
    };
    // The norming state takes the raw value in each row, as its limit is 255. The width ends at
    // 100, so 126 and 127 leave it absent; they differ in the type, since 126 is the init code and
    // 127 merely lies above the maximum.
    const Case cases[] = {
        {100, "PhysicalValue", 100}, {126, "Init", -1}, {127, "LogicalValue", -1}, {0, "PhysicalValue", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.raw));
        Feed(8, 35, c.raw);
        auto hatch = Fresh<Hatch>();
        // Two helpers read the same signal, so each needs its own cache and flag. Sharing them
        // would let the first call make the value look unchanged to the second.
        std::uint8_t typeCache = 0, widthCache = 0;
        bool typeSeen = false, widthSeen = false;
        SetVal_ValType(35, *hatch, typeCache, offset, factor, init, error, min, max,
                       &Hatch::SetSlidingRoofOpeningNormingState, &Hatch::SetSlidingRoofOpeningValueType, typeSeen,
                       logger);
        SetValue(35, *hatch, widthCache, offset, factor, min, max, &Hatch::SetSlidingRoofOpeningWidth, widthSeen,
                 logger);
        EXPECT_EQ(TextOf(*hatch, "slidingRoofOpeningValueType"), c.type);
        EXPECT_EQ(IntOf(*hatch, "slidingRoofOpeningNormingState"), c.raw);
        EXPECT_EQ(IntOf(*hatch, "slidingRoofOpeningWidth"), c.width);
    }
}

}  // namespace

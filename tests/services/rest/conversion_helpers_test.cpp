#include "services/rest/conversion_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/log/testing.h"
#include "rest_services_test_support.h"

namespace {

using namespace helper_classes::teka_helpers::server;
using rest_services_test::StartCom;

// Records what the helpers hand over; rejects what a model outside 0..100 would.
struct Probe {
    std::vector<std::string> calls;
    bool SetLong(long v) {
        if (v > 100) throw std::domain_error("Value out of range");
        calls.push_back("long " + std::to_string(v));
        return true;
    }
    bool SetBool(bool v) {
        calls.push_back(v ? "true" : "false");
        return true;
    }
    bool SetText(const std::string& v) {
        if (v == "bad") throw std::runtime_error("boom");
        calls.push_back("text " + v);
        return true;
    }
    bool SetReal(long double v) {
        if (v > 100) throw std::domain_error("Value out of range");
        calls.push_back("real " + std::to_string(static_cast<double>(v)));
        return true;
    }
};

// PDU 86 carries byte signals 878 (byte 0), 879, 880, 881 (byte 3).
void Feed86(std::uint8_t b0, std::uint8_t b3 = 0) {
    std::vector<uint8_t> bytes{b0, 0, 0, b3, 0};
    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
    Com_RxIndication(86, &info);
}

class ConversionHelpers : public ::testing::Test {
protected:
    void SetUp() override { StartCom(); }
    void TearDown() override { rest_services_test::StopCom(); }
    ara::log::testing::LogCapture capture;
    ara::log::Logger& logger = ara::log::CreateLogger("TST", "test");
    Probe sut;
};

TEST(GetValTypeTest, ClassifiesInRuleOrder) {
    struct Case {
        std::uint32_t raw, init, error, min, max;
        const char* expected;
    };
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
    EXPECT_FALSE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("No value changed for signal:"), 1U);
    Feed86(42);
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    Feed86(200);  // rejected by the element: logged, the element keeps 42
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("Domain Error in SetSignalValue"), 1U);
    std::uint8_t freshCache = 0;  // never accepted yet: retried on every pass while rejected
    bool freshSeen = false;
    EXPECT_TRUE(SetSignalValue(878, sut, freshCache, &Probe::SetLong, freshSeen, logger));
    EXPECT_TRUE(SetSignalValue(878, sut, freshCache, &Probe::SetLong, freshSeen, logger));
    EXPECT_FALSE(freshSeen);
    EXPECT_EQ(capture.Count("Domain Error in SetSignalValue"), 3U);
    std::uint8_t boolCache = 0;
    bool boolSeen = false;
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
    Com_ClearIpduGroupVector(none);
    Com_IpduGroupControl(none, FALSE);
    EXPECT_FALSE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(capture.Count("COM_SERVICE_NOT_AVAILABLE"), 1U);
    StartCom();
    Feed86(9);
    EXPECT_TRUE(SetSignalValue(878, sut, cache, &Probe::SetLong, seen, logger));
    EXPECT_EQ(sut.calls, (std::vector<std::string>{"long 5", "long 9"}));
}

TEST_F(ConversionHelpers, ValueTypeScalesOnlyInsideRange) {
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
    std::uint8_t cache = 0;
    bool seen = false;
    for (const auto& c : cases) {
        sut.calls.clear();
        Feed86(c.raw);
        EXPECT_TRUE(SetVal_ValType(878, sut, cache, offset, factor, init, error, min, max, &Probe::SetLong,
                                   &Probe::SetText, seen, logger));
        EXPECT_EQ(sut.calls, c.calls) << int(c.raw);
    }
}

TEST_F(ConversionHelpers, MappedUnknownValueWarnsEveryPassUntilMapped) {
    const std::map<unsigned char, std::string> table{{0, "off"}, {1, "on"}, {2, "bad"}};
    std::uint8_t cache = 0;
    bool seen = false;
    Feed86(3);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_EQ(capture.Count("Could not map unknown signal value"), 2U);
    Feed86(2);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
    EXPECT_EQ(capture.Count("Exception Error in SetMappedSignalValue"), 1U);
    Feed86(1);
    EXPECT_TRUE(SetMappedSignalValue(878, sut, cache, &Probe::SetText, seen, table, logger));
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
    EXPECT_EQ(capture.Count("Domain Error of function_1 in"), 1U);
    EXPECT_EQ(capture.Count("Domain Error of function_2 in"), 1U);
}

}  // namespace

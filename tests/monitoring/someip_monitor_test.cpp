/*
 * Checks how SomeipMonitor derives its name from a constructor's signature text and how it reports
 * the growth of its three counters. FirstTexts() runs before each test body and uses up the
 * monitor that owns the periodic print, so later "SMon" lines come from the test's own calls.
 * Tests raise the public counters directly, then read the text from GetLogs() or the captured line
 * from PrintAllLogs().
 */
#include "monitoring/someip_monitor.h"

#include <gtest/gtest.h>

#include "ara/log/testing.h"
#include "monitoring_test_support.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_test::Eventually;
using SomeipMonitoring_services::SomeipMonitor;

const char* const kAtResponse =
    "SomeIpServerFieldWithCom<TServ, TMemberType, TMember, TStruct, TKeyMemberType, TKeyMember>::"
    "SomeIpServerFieldWithCom(std::shared_ptr<TServ>) [with TServ = "
    "nkt::services::timemastersynch::skeleton::TimemasterSynchSkeleton; TMemberType = "
    "ara::com::internal::skeleton::Field<nkt::services::timemastersynch::TimemasterSynch::atResponse>; "
    "TMember = &nkt::services::timemastersynch::skeleton::TimemasterSynchSkeleton::atResponse]";

// Only the last component varies, so monitors built from different fields get different names.
std::string ClientField(const std::string& field) {
    return "SomeIpClientField<TProxy, TMemberType>::SomeIpClientField() [with TProxy = "
           "nkt::services::smartchargingtariff::proxy::SmartChargingTariffProxy; TMemberType = "
           "ara::com::internal::proxy::Field<nkt::services::smartchargingtariff::SmartChargingTariff::" +
           field + ">]";
}

// "SMon" lines of the first two monitors of the process: the first starts the periodic print
// (which runs at once) and its destruction stops it for good, so the print never runs while a
// test calls it directly. Every test goes through here first.
const std::vector<std::string>& FirstTexts() {
    static const std::vector<std::string> texts = [] {
        LogCapture capture;
        {
            SomeipMonitor first(kAtResponse);
            // Waiting here puts the print's line before the second constructor's line; only its
            // order against the first constructor's line stays open.
            Eventually([&] { return capture.Contains(" no Someip's have been received", "SMon"); });
            SomeipMonitor second(ClientField("tariffs"));
        }
        // Read after the inner scope has closed, so the destructor lines are included. The second
        // monitor is destroyed first, as locals go in reverse order.
        return capture.Texts("SMon");
    }();
    return texts;
}

class SomeipMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { FirstTexts(); }
    LogCapture capture;
};

// The ids 0 and 1 hold only because these two monitors are the first in the process.
TEST_F(SomeipMonitorTest, FirstMonitorsGetIds0And1AndTheFirstStartsThePrintAtOnce) {
    std::vector<std::string> texts = FirstTexts();
    // The print runs at once on the timer worker, so its line may come before or after the first
    // constructor's line.
    const auto print = std::find(texts.begin(), texts.end(), " no Someip's have been received");
    ASSERT_NE(print, texts.end());
    texts.erase(print);
    const std::vector<std::string> lifecycle{
        " SomeipMonitor Constructor name:  SomeIpServerFieldWithCom-atResponse  with Id:  0",
        " SomeipMonitor Constructor name:  SomeIpClientField-tariffs  with Id:  1",
        "SomeipMonitor Destructor :  SomeIpClientField-tariffs",
        "SomeipMonitor Destructor :  SomeIpServerFieldWithCom-atResponse",
    };
    EXPECT_EQ(texts, lifecycle);
}

TEST_F(SomeipMonitorTest, NameIsTemplateNameDashAndTheLastComponentOfTheFirstArgumentList) {
    SomeipMonitor sut(ClientField("x"));
    struct Case {
        std::string pretty;
        std::string name;
        bool fails;
    };
    // Without a template bracket the whole text serves as the template name, and the last
    // component runs to the end of the text, closing bracket included. Without an argument list
    // the part after the dash stays empty and a failure is logged. An empty text gives an empty
    // name, with no dash.
    for (const Case& c :
         {Case{kAtResponse, "SomeIpServerFieldWithCom-atResponse", false},
          Case{ClientField("chargeModes"), "SomeIpClientField-chargeModes", false},
          Case{"Plain::Plain() [with T = a::b::Leaf]", "Plain::Plain() [with T = a::b::Leaf]-Leaf]", false},
          Case{"SomeIpClientField<T>::SomeIpClientField()", "SomeIpClientField-", true}, Case{"", "", false}}) {
        capture.Clear();
        EXPECT_EQ(sut.PrettyFuncToName(c.pretty), c.name) << c.pretty;
        EXPECT_EQ(capture.Contains("Fail in PrettyFuncToName string-construct", "SMon"), c.fails) << c.pretty;
    }
    // Works because the empty text is the last case, so no Clear() follows it.
    EXPECT_TRUE(capture.Contains("Called with empty string: ", "SMon"));
}

TEST_F(SomeipMonitorTest, PartShowsTheGrowthOfTheThreeCountersSinceTheLastCall) {
    SomeipMonitor sut(ClientField("tariffs"));
    // Three different amounts, so that swapped counters would show.
    sut.m_RecCounter += 3;
    sut.m_ProcCounter += 2;
    sut.m_UpdateCounter += 1;
    EXPECT_EQ(sut.GetLogs(),
              "Someip-'SomeIpClientField-tariffs' -> REC: 0003 and PROC: 0002 and UPDATE: 0001 since last | ");
    EXPECT_EQ(sut.GetLogs(), "");
    // 10000 no longer fits four digits and is dashed, while 9999 just fits. PROC did not move and
    // is still shown as 0000, because the others did.
    sut.m_RecCounter += 10000;
    sut.m_UpdateCounter += 9999;
    EXPECT_EQ(sut.GetLogs(),
              "Someip-'SomeIpClientField-tariffs' -> REC: ---- and PROC: 0000 and UPDATE: 9999 since last | ");
}

TEST_F(SomeipMonitorTest, PeriodicLineHoldsMovedMonitorsOnlyAndIsFlushedBeyond1000Characters) {
    std::vector<std::unique_ptr<SomeipMonitor>> monitors;
    for (int i = 0; i < 20; ++i) {
        monitors.push_back(
            std::make_unique<SomeipMonitor>(ClientField("aFieldWithAQuiteLongName" + std::to_string(i))));
    }
    // Removes the constructor lines, which would break the exact comparison below.
    capture.Clear();
    SomeipMonitor::PrintAllLogs();
    EXPECT_EQ(capture.Texts("SMon"), std::vector<std::string>{" no Someip's have been received"});

    // Growth of any one counter is enough to list a monitor; here it is PROC without a reception.
    monitors[3]->m_ProcCounter += 1;
    capture.Clear();
    SomeipMonitor::PrintAllLogs();
    EXPECT_EQ(capture.Texts("SMon"),
              std::vector<std::string>{"Someip-'SomeIpClientField-aFieldWithAQuiteLongName3' -> REC: 0000 and PROC: "
                                       "0001 and UPDATE: 0000 since last | "});

    for (auto& monitor : monitors) {
        monitor->m_RecCounter += 1;
    }
    capture.Clear();
    SomeipMonitor::PrintAllLogs();
    const auto texts = capture.Texts("SMon");
    // A part here has 111 or 112 characters, so 20 parts come to 2230 and cannot fit one line. A
    // line is closed after the part that takes it past 1000, hence the 120 characters of allowance
    // below.
    ASSERT_GE(texts.size(), 2U);
    std::size_t parts = 0;
    for (const auto& text : texts) {
        EXPECT_LE(text.size(), 1000U + 120U) << text;
        for (std::size_t at = text.find("Someip-'"); at != std::string::npos; at = text.find("Someip-'", at + 1)) {
            ++parts;
        }
    }
    EXPECT_EQ(parts, monitors.size());
}

}  // namespace

// The status line of the monitoring singleton. The instance lives for the whole test process, so
// this file alone feeds its windows and registries and knows every count.
#include "monitoring/monitoring_framework.h"

#include <gtest/gtest.h>

#include "ara/log/testing.h"
#include "monitoring_test_support.h"
#include "timing/timed_callback.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_framework::MonitoringFramework;
using monitoring_test::Eventually;
using monitoring_test::MatchesWithNumbers;
using monitoring_test::TextsStartingWith;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// "FMon" lines written by the creation of the instance: its first status line and service map run
// at once on the timer worker. Every test goes through here so that the creation is captured.
const std::vector<std::string>& CreationTexts() {
    static const std::vector<std::string> texts = [] {
        LogCapture capture;
        MonitoringFramework::getInstance();
        Eventually(
            [&] { return capture.Contains("CaBa:", "FMon") && !TextsStartingWith(capture, "FMon", "C:").empty(); });
        return capture.Texts("FMon");
    }();
    return texts;
}

MonitoringFramework& Sut() {
    CreationTexts();
    return MonitoringFramework::getInstance();
}

std::string PrintedStatusLine(MonitoringFramework& sut) {
    LogCapture capture;
    sut.PrintStatusLog();
    const auto lines = TextsStartingWith(capture, "FMon", "TRL:");
    return lines.size() == 1 ? lines.front() : "(" + std::to_string(lines.size()) + " status lines)";
}

TEST(MonitoringStatusLineTest, CreationWritesEmptyStatusLineAndServiceMapAtOnce) {
    const auto& texts = CreationTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Creating FMon Instance");

    std::vector<std::string> status;
    for (const auto& text : texts) {
        if (text.starts_with("TRL:")) {
            status.push_back(text);
        }
    }
    ASSERT_EQ(status.size(), 1U);
    EXPECT_TRUE(MatchesWithNumbers(status.front(),
                                   "TRL:5.17.0 # Srv:0/0 # 0x0 # Cli:0/0 # 0x0 # Startup:0ms # Exectime:0s # "
                                   "Event: min:-ms max:-ms avg:-ms globalMin:-ms globalMax:-ms # "
                                   "main: max:-ms avg:-ms iterations:- # "
                                   "PDU: min:-ms max:-ms avg:-ms globalMin:-ms globalMax:-ms # CaBa:@"))
        << status.front();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "S:"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "C:"), texts.end());
}

TEST(MonitoringStatusLineTest, ShowsRealCountsAfterAKnownPatternAndEachLineCoversOnlyItsInterval) {
    MonitoringFramework& sut = Sut();

    // Services 0..2, two of them offered: bits 63 and 61.
    sut.registerService("Svc_A");
    sut.registerService("Svc_B");
    sut.registerService("Svc_C");
    sut.updateServiceOffered("Svc_A");
    sut.updateServiceOffered("Svc_C");
    // Clients in slots 0 and 2: X found and subscribed (bits 63, 62), Y only found (bit 61).
    sut.registerClient("Cli_X");
    sut.registerClient("Cli_Y");
    sut.updateClientFound("Cli_X");
    sut.updateClientSubscribed("Cli_X");
    sut.updateClientFound("Cli_Y");

    const auto now = std::chrono::steady_clock::now();
    sut.updateStartupTime(now - milliseconds(125100), now);

    for (unsigned long ms : {1UL, 2UL, 6UL}) {
        sut.updateEventProcessingTime(ms);
    }
    for (unsigned long ms : {0UL, 5UL}) {
        sut.updatePDUProcessingTime(ms);
    }
    // Gaps 10, 11 and 10.9 ms; each gap is truncated on its own.
    for (auto at : {microseconds(0), microseconds(10000), microseconds(21000), microseconds(31900)}) {
        sut.updateTimestampsMain(now + at);
    }
    MonitoringFramework::updateTimedCallbackSize("113");

    // Run time 2 min 5.1 s plus the test's own time: 2min5s, or 2min6s on a slow machine.
    const std::string line = PrintedStatusLine(sut);
    const std::string shape =
        "TRL:5.17.0 # Srv:2/3 # 0xA000000000000000 # Cli:1/2 # 0xE000000000000000 # "
        "Startup:125100ms # Exectime:2min@s # "
        "Event: min:1ms max:6ms avg:3.00ms globalMin:1ms globalMax:6ms # "
        "main: max:11ms avg:10.33ms iterations:4 # "
        "PDU: min:0ms max:5ms avg:2.50ms globalMin:0ms globalMax:5ms # CaBa:113";
    EXPECT_TRUE(MatchesWithNumbers(line, shape)) << line;
    EXPECT_TRUE(line.find("Exectime:2min5s") != std::string::npos || line.find("Exectime:2min6s") != std::string::npos)
        << line;

    // Next interval: one PDU sample, one main-loop stamp, no event. The windows start empty again
    // (nothing is carried over) while the global extremes cover the whole run.
    sut.updatePDUProcessingTime(3);
    sut.updateTimestampsMain(now + milliseconds(50));
    EXPECT_NE(PrintedStatusLine(sut).find("# Event: min:-ms max:-ms avg:-ms globalMin:1ms globalMax:6ms # "
                                          "main: max:-ms avg:-ms iterations:- # "
                                          "PDU: min:3ms max:3ms avg:3.00ms globalMin:0ms globalMax:5ms # "),
              std::string::npos);

    sut.updateTimestampsMain(now + milliseconds(60));
    sut.updateTimestampsMain(now + milliseconds(70));
    EXPECT_NE(PrintedStatusLine(sut).find("# main: max:10ms avg:10.00ms iterations:2 # "), std::string::npos);
}

TEST(MonitoringStatusLineTest, TimerWorkerReportsItsBacklogToTheStatusLine) {
    MonitoringFramework& sut = Sut();
    MonitoringFramework::updateTimedCallbackSize("none");
    ASSERT_TRUE(PrintedStatusLine(sut).ends_with("CaBa:none"));

    // Any scheduling on the timer worker reports its pending-entry count.
    perfect_timing::TimedCallback::getGlobalInstance().Schedule([] {}, perfect_timing::SteadyNowNs() + 20000000);
    const std::string line = PrintedStatusLine(sut);
    const std::size_t at = line.rfind("# CaBa:");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_TRUE(MatchesWithNumbers(line.substr(at), "# CaBa:@")) << line;
    EXPECT_NE(line.substr(at), "# CaBa:0");
}

TEST(MonitoringStatusLineDeathTest, ProcessExitStopsThePrintsAndDestroysTheInstance) {
    // For this test only: every test saves GoogleTest's flags when it starts and restores them when it ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            MonitoringFramework::getInstance().PrintServiceMapping();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Destroying FMon Instance");
}

}  // namespace

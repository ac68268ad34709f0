#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ara/log/line_budget.h"
#include "ara/log/logging.h"
#include "ara/log/sink.h"
#include "ara/log/testing.h"

namespace {

using ara::log::LogLevel;
using ara::log::detail::kEventBudget;
using ara::log::detail::kTraceBudget;
using ara::log::detail::LineBudget;
using ara::log::testing::LogCapture;
using namespace std::chrono_literals;

const LineBudget::Clock::time_point kStart{std::chrono::hours(1)};

struct Tally {
    std::uint64_t written{0};
    std::uint64_t dropped{0};
    std::uint64_t reported{0};  // sum of the counts of the report lines
    std::uint64_t reports{0};
};

// `lines` lines of `level`, `perSecond` a second from `from` on (0: all at that instant).
Tally Write(LineBudget& budget, LogLevel level, std::uint64_t lines, double perSecond,
            LineBudget::Clock::time_point from = kStart) {
    Tally run;
    for (std::uint64_t i = 0; i < lines; ++i) {
        const auto at = perSecond > 0 ? from + std::chrono::duration_cast<LineBudget::Clock::duration>(
                                                   std::chrono::duration<double>(static_cast<double>(i) / perSecond))
                                      : from;
        const auto verdict = budget.Admit(level, at);
        if (verdict.write) {
            ++run.written;
        } else {
            ++run.dropped;
        }
        if (verdict.reportDropped > 0) {
            ++run.reports;
            run.reported += verdict.reportDropped;
        }
    }
    return run;
}

struct BucketCase {
    const char* name;
    LogLevel level;
    ara::log::detail::BucketSize size;
};

class LineBudgetTest : public ::testing::TestWithParam<BucketCase> {};

TEST_P(LineBudgetTest, ABurstPassesAndTheLineAfterItIsDroppedAndCounted) {
    LineBudget budget;
    const auto burst = static_cast<std::uint64_t>(GetParam().size.burst);
    const Tally run = Write(budget, GetParam().level, burst + 10, 0);
    EXPECT_EQ(run.written, burst);
    EXPECT_EQ(run.dropped, 10u);
    EXPECT_EQ(run.reports, 0u);
    // Within budget again (two tokens: the count and the line), the count comes first, once.
    const auto later = kStart +
                       std::chrono::duration_cast<LineBudget::Clock::duration>(
                           std::chrono::duration<double>(2.0 / GetParam().size.perSecond)) +
                       1ms;
    const auto first = budget.Admit(GetParam().level, later);
    EXPECT_TRUE(first.write);
    EXPECT_EQ(first.reportDropped, 10u);
    const auto next = budget.Admit(GetParam().level, later + 1s);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.reportDropped, 0u);
}

TEST_P(LineBudgetTest, AFloodGetsTheSustainedRateAndEveryDroppedLineIsReported) {
    LineBudget budget;
    const auto& size = GetParam().size;
    const double floodRate = size.perSecond * 100;
    const double seconds = 10;
    const Tally run = Write(budget, GetParam().level, static_cast<std::uint64_t>(floodRate * seconds), floodRate);
    // The burst goes first (while the rate refills it), then per second the rate in lines and
    // counts together.
    const double burstTime = size.burst / (floodRate - size.perSecond);
    const double afterBurst = size.perSecond * (seconds - burstTime) / 2;
    EXPECT_NEAR(static_cast<double>(run.written), floodRate * burstTime + afterBurst, 3.0);
    EXPECT_NEAR(static_cast<double>(run.reports), afterBurst, 3.0);
    EXPECT_EQ(run.reported + budget.Admit(LogLevel::kFatal, kStart + 1h).reportDropped, run.dropped);
}

INSTANTIATE_TEST_SUITE_P(Buckets, LineBudgetTest,
                         ::testing::Values(BucketCase{"info", LogLevel::kInfo, kEventBudget},
                                           BucketCase{"error", LogLevel::kError, kEventBudget},
                                           BucketCase{"debug", LogLevel::kDebug, kTraceBudget},
                                           BucketCase{"verbose", LogLevel::kVerbose, kTraceBudget}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LineBudgetRulesTest, FatalLinesAreNeverDropped) {
    LineBudget budget;
    Write(budget, LogLevel::kError, static_cast<std::uint64_t>(kEventBudget.burst) + 5, 0);
    const auto fatal = budget.Admit(LogLevel::kFatal, kStart);
    EXPECT_TRUE(fatal.write);
    EXPECT_EQ(fatal.reportDropped, 5u);
    EXPECT_TRUE(budget.Admit(LogLevel::kFatal, kStart).write);
}

TEST(LineBudgetRulesTest, DebugLinesDoNotTakeTheBudgetOfInfoLines) {
    LineBudget budget;
    Write(budget, LogLevel::kVerbose, static_cast<std::uint64_t>(kTraceBudget.burst) * 2, 0);
    const Tally info = Write(budget, LogLevel::kInfo, 100, 0);
    EXPECT_EQ(info.written, 100u);
}

// A context's lines as ten minutes of a run of the gateway write them (the busiest, S2S, and
// more), with debug on, in the order of their times: nothing is dropped. More info lines than the
// burst holds, so that the run needs the rate too.
TEST(LineBudgetRulesTest, AWellBehavedRunDropsNothing) {
    struct Line {
        double at;  // s
        LogLevel level;
    };
    std::vector<Line> run;
    const auto add = [&run](LogLevel level, int lines, double from, double perSecond) {
        for (int i = 0; i < lines; ++i) run.push_back(Line{from + (perSecond > 0 ? i / perSecond : 0.0), level});
    };
    add(LogLevel::kInfo, 300, 0, 0);               // start-up
    add(LogLevel::kDebug, 3000, 0, 0);             // start-up at verbose
    add(LogLevel::kDebug, 60 * 4000, 1, 4000);     // every PDU, a minute
    for (const double s : {5.0, 6.0, 20.0, 21.0})  // every service lost, found again
        add(LogLevel::kInfo, 250, s, 0);
    add(LogLevel::kInfo, 600 * 10, 0, 10);  // ten minutes at the full rate
    add(LogLevel::kInfo, 2000, 601, 0);     // shut-down
    std::stable_sort(run.begin(), run.end(), [](const Line& a, const Line& b) { return a.at < b.at; });

    LineBudget budget;
    std::uint64_t info = 0;
    std::uint64_t dropped = 0;
    for (const Line& line : run) {
        info += line.level == LogLevel::kInfo ? 1 : 0;
        const auto at =
            kStart + std::chrono::duration_cast<LineBudget::Clock::duration>(std::chrono::duration<double>(line.at));
        const auto verdict = budget.Admit(line.level, at);
        dropped += verdict.write ? 0 : 1;
    }
    ASSERT_GT(info, static_cast<std::uint64_t>(kEventBudget.burst)) << "more than the burst alone lets through";
    EXPECT_EQ(dropped, 0u);
}

// A flood past the burst writes, lines and counts, below 1 MB a minute of the longest lines
// (S2S's 450-byte signature lines), and still some of its lines.
TEST(LineBudgetRulesTest, AFloodPastTheBurstWritesBelowAMegabyteAMinute) {
    LineBudget budget;
    Write(budget, LogLevel::kWarn, static_cast<std::uint64_t>(kEventBudget.burst), 0);
    const Tally flood = Write(budget, LogLevel::kWarn, 60 * 1000, 1000);
    EXPECT_LT((flood.written + flood.reports) * 450, 1000U * 1000U);
    EXPECT_GT(flood.written, 0U);
}

// ---- through the loggers ----

std::atomic<std::int64_t> g_NowUs{0};
LineBudget::Clock::time_point TestNow() { return LineBudget::Clock::time_point(std::chrono::microseconds(g_NowUs)); }

class LogBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_NowUs = std::chrono::duration_cast<std::chrono::microseconds>(kStart.time_since_epoch()).count();
        ara::log::detail::SetClock(&TestNow);
    }
    void TearDown() override { ara::log::detail::SetClock(nullptr); }
};

TEST_F(LogBudgetTest, AFloodedContextReportsItsDropsInTheLineFormatAndOtherContextsGoOn) {
    ara::log::InitLogging("Tsro", "Tessaroline", LogLevel::kInfo, ara::log::LogMode::kRemote, "");
    auto& flooded = ara::log::CreateLogger("BFLD", "flooded");
    auto& quiet = ara::log::CreateLogger("BQUI", "another context");
    LogCapture all(LogLevel::kVerbose, true, false);
    LogCapture budgeted(LogLevel::kVerbose, true, true);
    const int burst = static_cast<int>(kEventBudget.burst);
    for (int i = 0; i < burst + 7; ++i) flooded.LogWarn() << "Could not map" << i;
    quiet.LogInfo() << "monitoring";
    flooded.LogFatal() << "the end";
    EXPECT_EQ(all.Texts("BFLD").size(), static_cast<std::size_t>(burst + 8)) << "an unbudgeted sink sees all";
    EXPECT_EQ(budgeted.Texts("BFLD").size(), static_cast<std::size_t>(burst + 2)) << "the burst, the count, fatal";
    EXPECT_EQ(budgeted.Texts("BQUI"), (std::vector<std::string>{"monitoring"}));
    EXPECT_EQ(budgeted.Texts("BFLD")[static_cast<std::size_t>(burst)],
              "Log lines of this context dropped over its budget: 7");

    flooded.LogInfo() << "dropped too";
    g_NowUs += 250000;  // 2.5 tokens
    flooded.LogInfo() << "within budget";
    const auto lines = budgeted.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[lines.size() - 2],
                                 std::regex(R"(3600\.250000 Tsro BFLD warn Log lines of this context dropped over its )"
                                            R"(budget: 1)")))
        << lines[lines.size() - 2];
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(3600\.250000 Tsro BFLD info within budget)")))
        << lines.back();
}

// A context flooded to the end of the run writes no line that would carry its count: the end of
// the run writes it, once, and nothing for a context that dropped nothing.
TEST_F(LogBudgetTest, TheEndOfTheRunWritesTheCountsThatNoLineCarried) {
    auto& flooded = ara::log::CreateLogger("BEND", "flooded to the end");
    auto& calm = ara::log::CreateLogger("BCLM", "drops nothing");
    LogCapture budgeted(LogLevel::kVerbose, true, true);
    const int burst = static_cast<int>(kEventBudget.burst);
    for (int i = 0; i < burst + 7; ++i) flooded.LogInfo() << "Could not map" << i;
    calm.LogInfo() << "monitoring";
    ara::log::detail::ReportPendingDrops();
    ara::log::detail::ReportPendingDrops();
    const auto texts = budgeted.Texts("BEND");
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(burst + 1));
    EXPECT_EQ(texts.back(), "Log lines of this context dropped over its budget: 7");
    EXPECT_EQ(budgeted.Texts("BCLM"), (std::vector<std::string>{"monitoring"}));
}

// The real end of a process: its exit, after the destructors of what it made have logged.
TEST(LogBudgetExitTest, AProcessFloodedToItsExitWritesTheCount) {
    // For this test only: every test saves GoogleTest's flags when it starts and restores them when it ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int burst = static_cast<int>(kEventBudget.burst);
    EXPECT_EXIT(
        {
            ara::log::InitLogging("Tsro", "Tessaroline", LogLevel::kInfo, ara::log::LogMode::kRemote, "");
            ara::log::detail::SetClock(&TestNow);  // no refill, however slow the flood
            auto& flooded = ara::log::CreateLogger("BXIT", "flooded to the exit");
            for (int i = 0; i < burst + 9; ++i) flooded.LogInfo() << "line" << i;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "line " + std::to_string(burst - 1) +
            "\n[0-9.]+ Tsro BXIT warn Log lines of this context dropped over its budget: 9\n$");
}

// Every thread that logs reads and updates its context's budget, and the end of the run may come
// while they write (run under ThreadSanitizer): each line is written or counted, once.
TEST(LogBudgetThreadsTest, ContextsOnManyThreadsKeepTheirBudgets) {
    auto& a = ara::log::CreateLogger("BTHA", "threads");
    auto& b = ara::log::CreateLogger("BTHB", "threads");
    LogCapture budgeted(LogLevel::kVerbose, true, true);
    constexpr int kLines = 3000;
    std::atomic<int> writing{4};
    std::vector<std::thread> threads;
    for (auto* logger : {&a, &a, &b, &b}) {
        threads.emplace_back([logger, &writing] {
            for (int i = 0; i < kLines; ++i) logger->LogInfo() << "line" << i;
            --writing;
        });
    }
    threads.emplace_back([&writing] {
        while (writing > 0) ara::log::detail::ReportPendingDrops();
    });
    for (auto& t : threads) t.join();
    ara::log::detail::ReportPendingDrops();
    const auto burst = static_cast<std::size_t>(kEventBudget.burst);
    const std::string report = "Log lines of this context dropped over its budget: ";
    for (const char* context : {"BTHA", "BTHB"}) {
        const auto texts = budgeted.Texts(context);
        EXPECT_GE(texts.size(), burst) << context;
        EXPECT_LT(texts.size(), 2U * kLines) << context << ": a flood of 6,000 lines at once is cut";
        std::uint64_t accounted = 0;
        for (const auto& text : texts) {
            accounted += text.starts_with(report) ? std::stoull(text.substr(report.size())) : 1;
        }
        EXPECT_EQ(accounted, 2U * kLines) << context;
    }
}

}  // namespace

/*
 * Checks the deadline queue behind the timers: entries are scheduled with absolute steady-clock
 * deadlines in nanoseconds and run on a worker thread. Each test builds its own instance, so its
 * pending entries end with it and do not reach the next test. Results come back through atomics or
 * a mutex, and polling waits for them. Deadlines a minute away serve where an entry must stay in
 * the queue for the whole test.
 */
#include "timing/timed_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ara/log/testing.h"
#include "timing_test_support.h"

namespace {

using perfect_timing::SteadyNowNs;
using perfect_timing::TimedCallback;
using timing_test::Eventually;

// Nanoseconds in a millisecond, since Schedule takes nanoseconds while NowMs gives milliseconds.
constexpr std::int64_t kMs = 1000000;

TEST(TimedCallbackTest, RunsEntriesInDeadlineOrderOnTheWorker) {
    TimedCallback sut;
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    const auto base = SteadyNowNs();
    // Scheduled as 3, 1, 2 with deadlines at 60, 20 and 40 ms, so running in order of insertion
    // would fail the check below.
    for (int i : {3, 1, 2}) {
        sut.Schedule(
            [&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            },
            base + i * 20 * kMs);
    }
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return order.size() == 3;
    }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(TimedCallbackTest, EntriesWithEqualDeadlinesBothRunAndPastDeadlinesRunAtOnce) {
    TimedCallback sut;
    std::atomic<int> runs{0};
    const auto deadline = SteadyNowNs() + 10 * kMs;
    sut.Schedule([&] { ++runs; }, deadline);
    sut.Schedule([&] { ++runs; }, deadline);
    ASSERT_TRUE(Eventually([&] { return runs == 2; }));

    const double before = timing_test::NowMs();
    // The deadline lies a full second in the past; the entry must neither be dropped nor wait for
    // another one to come due.
    sut.Schedule([&] { ++runs; }, SteadyNowNs() - 1000 * kMs);
    ASSERT_TRUE(Eventually([&] { return runs == 3; }));
    EXPECT_LT(timing_test::NowMs() - before, 200.0);
}

TEST(TimedCallbackTest, AnEarlierEntryWakesTheWorkerAndRunsAtItsOwnDeadline) {
    TimedCallback sut;
    std::atomic<bool> late{false};
    std::atomic<double> earlyAt{0};
    // This leaves the worker waiting for a deadline 5 s away. If the next Schedule did not wake
    // it, the 30 ms entry would run far beyond the 250 ms limit.
    sut.Schedule([&] { late = true; }, SteadyNowNs() + 5000 * kMs);
    const double start = timing_test::NowMs();
    sut.Schedule([&] { earlyAt = timing_test::NowMs(); }, SteadyNowNs() + 30 * kMs);
    ASSERT_TRUE(Eventually([&] { return earlyAt.load() != 0; }));
    EXPECT_GE(earlyAt - start, 29.0);
    EXPECT_LT(earlyAt - start, 250.0);
    EXPECT_FALSE(late);
}

TEST(TimedCallbackTest, PendingEntriesNeverRunAfterDestruction) {
    std::atomic<int> runs{0};
    {
        TimedCallback sut;
        sut.Schedule([&] { ++runs; }, SteadyNowNs() + 200 * kMs);
        sut.Schedule([&] { ++runs; }, SteadyNowNs() + 300 * kMs);
    }
    // Measured from after the destruction, 350 ms passes both deadlines, so an entry that had
    // survived would have run by now.
    timing_test::SleepMs(350);
    EXPECT_EQ(runs, 0);
}

TEST(TimedCallbackTest, AddCounterLogsEveryTenthAdditionAndChecksTheListSilently) {
    ara::log::testing::LogCapture capture;
    {
        TimedCallback sut;
        for (int i = 0; i < 500; ++i) {
            sut.Schedule([] {}, SteadyNowNs() + 60000 * kMs);
        }
    }
    // No entry comes due, so the size grows from 1 to 500 and is a multiple of ten 50 times. The
    // last of those is 500 itself.
    EXPECT_EQ(capture.Count("TimedCallback::AddToHeap: If Modulo size is ", "CaBa"), 50u);
    EXPECT_EQ(capture.Count("TimedCallback::AddToHeap: If Modulo size is  500", "CaBa"), 1u);
    EXPECT_EQ(capture.Count("differ", "CaBa"), 0u);
}

TEST(TimedCallbackTest, AnEntryThatThrowsDoesNotEndTheWorker) {
    TimedCallback sut;
    std::atomic<bool> ran{false};
    // Due at once, so it throws before the second entry's deadline; that entry can run only if the
    // worker survived.
    sut.Schedule([] { throw std::runtime_error("boom"); }, SteadyNowNs());
    sut.Schedule([&] { ran = true; }, SteadyNowNs() + 20 * kMs);
    EXPECT_TRUE(Eventually([&] { return ran.load(); }));
}

TEST(TimedCallbackTest, ReportsTheHeapSizeToTheMonitoringHook) {
    // Static storage lets the reporter lambda reach these without a capture.
    static std::atomic<int> reports{0};
    static std::string last;
    perfect_timing::SetTimedCallbackSizeReporter([](const std::string& size) {
        ++reports;
        last = size;
    });
    {
        TimedCallback sut;
        sut.Schedule([] {}, SteadyNowNs() + 60000 * kMs);
        sut.Schedule([] {}, SteadyNowNs() + 60000 * kMs);
    }
    // The reporter is set outside any instance, so it is removed here to keep later tests from
    // reporting into these variables.
    perfect_timing::SetTimedCallbackSizeReporter(nullptr);
    // One report for each Schedule, with sizes 1 and then 2; destroying the queue with both
    // entries pending must add none.
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(last, "2");
}

}  // namespace

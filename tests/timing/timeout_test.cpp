/*
 * Checks the one-shot Timeout through start, refresh, stop, destruction and failing callbacks,
 * using real time. A Recorder notes when and on which thread the callback ran, and the tests poll
 * its counter. Sleeps after an expected or cancelled expiry outlast the period, so a leftover
 * entry would show as an extra call. The Recorder is declared before the Timeout that uses it and
 * so outlives it, which matters because the callback holds a plain pointer to it.
 */
#include "timing/timeout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "ara/log/testing.h"
#include "timing_test_support.h"

namespace {

using perfect_timing::Timeout;
using timing_test::Eventually;
using timing_test::NowMs;
using timing_test::SleepMs;

struct Recorder {
    std::atomic<int> calls{0};
    std::atomic<double> lastAt{0};
    std::atomic<std::thread::id> thread{};
    Timeout::CallFkt Callback() {
        return [this] {
            lastAt = NowMs();
            thread = std::this_thread::get_id();
            // Counted last, so a test that sees the new count also finds the time and thread of
            // that call already stored.
            ++calls;
        };
    }
};

TEST(TimeoutTest, FiresOnceOnTheWorkerAfterItsPeriod) {
    Recorder rec;
    Timeout sut(rec.Callback(), 50);
    const double start = NowMs();
    sut.Start();
    ASSERT_TRUE(Eventually([&] { return rec.calls == 1; }));
    EXPECT_GE(rec.lastAt - start, 49.0);
    EXPECT_LT(rec.lastAt - start, 250.0);
    EXPECT_NE(rec.thread.load(), std::this_thread::get_id());
    SleepMs(150);
    EXPECT_EQ(rec.calls, 1);
}

TEST(TimeoutTest, RefreshKeepsOneEntryAndFiresOncePeriodAfterTheLastRefresh) {
    // PendingCount is read from the global instance, so entries left by other tests would spoil
    // the check for a single pending entry.
    ASSERT_TRUE(timing_test::WorkerIdle());
    Recorder rec;
    // The period leaves room for a refresher descheduled for a while on a loaded machine.
    Timeout sut(rec.Callback(), 300);
    std::size_t mostPending = 0;
    double lastRefresh = 0;  // taken before each Refresh, which arms no earlier than that
    sut.Start();
    // Forty rounds of at least 10 ms take 400 ms or more, longer than the 300 ms period. Without
    // the refreshes the timeout would have fired within the loop.
    for (int i = 0; i < 40; ++i) {
        SleepMs(10);
        lastRefresh = NowMs();
        sut.Refresh();
        mostPending = std::max(mostPending, perfect_timing::TimedCallback::getGlobalInstance().PendingCount());
    }
    EXPECT_EQ(rec.calls, 0);
    EXPECT_EQ(mostPending, 1u);
    ASSERT_TRUE(Eventually([&] { return rec.calls == 1; }));
    EXPECT_GE(rec.lastAt - lastRefresh, 299.0);
    EXPECT_LT(rec.lastAt - lastRefresh, 800.0);
    SleepMs(500);
    EXPECT_EQ(rec.calls, 1);

    sut.Refresh();  // an idle timeout arms again
    EXPECT_TRUE(Eventually([&] { return rec.calls == 2; }));
}

TEST(TimeoutTest, StopPreventsTheExpiryAndStopThenStartFiresOnceAtTheNewDeadline) {
    Recorder rec;
    Timeout sut(rec.Callback(), 80);
    sut.Start();
    SleepMs(40);
    sut.Stop();
    SleepMs(100);
    EXPECT_EQ(rec.calls, 0);

    sut.Start();
    SleepMs(40);
    sut.Stop();
    const double restart = NowMs();
    sut.Start();  // before the old entry's deadline
    ASSERT_TRUE(Eventually([&] { return rec.calls >= 1; }));
    // The stopped entry would have been due about 40 ms after the restart and the new one is due
    // at 80 ms, so this bound tells them apart.
    EXPECT_GE(rec.lastAt - restart, 79.0);
    SleepMs(200);
    EXPECT_EQ(rec.calls, 1);
}

TEST(TimeoutTest, DestructionPreventsAPendingExpiry) {
    Recorder rec;
    {
        Timeout sut(rec.Callback(), 30);
        sut.Start();
    }
    SleepMs(120);
    EXPECT_EQ(rec.calls, 0);
}

TEST(TimeoutTest, DestructionWaitsForARunningCallback) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto sut = std::make_unique<Timeout>(
        [&] {
            entered = true;
            SleepMs(100);
            finished = true;
        },
        10);
    sut->Start();
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    // The callback is still in its 100 ms sleep here and writes to locals of this test, so the
    // destructor has to block until it returns.
    sut.reset();
    EXPECT_TRUE(finished);
}

TEST(TimeoutTest, EmptyTimeoutDismissesStartAndRefresh) {
    ara::log::testing::LogCapture capture;
    Timeout empty;
    empty.Start();
    empty.Refresh();
    empty.Stop();
    // Start on an empty object logs the Refresh text as well, so Start and Refresh together give
    // two; the Start further down makes it three.
    EXPECT_EQ(capture.Count(" shared pointer is empty; Timeout::Refresh() is dismissed", "TimO"), 2u);
    EXPECT_EQ(capture.Count("Stop()", "TimO"), 1u);

    Timeout noCallback(Timeout::CallFkt{}, 10);
    EXPECT_EQ(capture.Count("Called with nullptr: ", "TimO"), 1u);
    noCallback.Start();
    EXPECT_EQ(capture.Count(" shared pointer is empty; Timeout::Refresh() is dismissed", "TimO"), 3u);
}

class TimeoutExceptionTest : public ::testing::TestWithParam<timing_test::Thrown> {};

TEST_P(TimeoutExceptionTest, IsLoggedAndDoesNotLeaveTheTimeoutArmed) {
    ara::log::testing::LogCapture capture;
    std::atomic<int> calls{0};
    Timeout sut(
        [&] {
            ++calls;
            GetParam().thrower();
        },
        10);
    sut.Start();
    // Waits for the message rather than for the call count, because the count already rises before
    // the exception is thrown.
    ASSERT_TRUE(Eventually([&] { return capture.Count(GetParam().text, "TimO") == 1; }));
    sut.Start();  // armed again from idle: the generation moved on after the exception
    EXPECT_TRUE(Eventually([&] { return calls == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeoutExceptionTest, ::testing::ValuesIn(timing_test::ThrownKinds("timeout")),
                         timing_test::ThrownName);

TEST(TimeoutTest, OperatorCallRunsTheCallbackOnTheCallingThread) {
    Recorder rec;
    Timeout sut(rec.Callback(), 1000);
    // The timeout is never started, and the call is synchronous, so the results can be checked at
    // once without polling.
    sut();
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.thread.load(), std::this_thread::get_id());
}

}  // namespace

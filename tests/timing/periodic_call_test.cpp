/*
 * Checks PeriodicCall against real time: callbacks record when they ran, the test thread polls
 * until enough calls have come, stops the chain and compares the records with start + k * period.
 * Lower bounds allow 1 ms for rounding, while upper bounds are wider to tolerate a loaded machine.
 * Where a test only sleeps for a fixed span, the number of calls is checked against a small range
 * that a doubled chain would exceed. Messages are checked through a LogCapture that is created
 * before the object under test.
 */
#include "timing/periodic_call.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "ara/log/testing.h"
#include "timing_test_support.h"

namespace {

using perfect_timing::PeriodicCall;
using timing_test::Eventually;
using timing_test::NowMs;
using timing_test::SleepMs;

// Call times shared between the thread running the callback and the polling test thread, hence the
// lock in each method. Copy returns a snapshot, so the checks can index it without holding the
// lock.
struct Times {
    std::mutex mutex;
    std::vector<double> at;
    void Add() {
        std::lock_guard<std::mutex> lock(mutex);
        at.push_back(NowMs());
    }
    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return at.size();
    }
    std::vector<double> Copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return at;
    }
};

TEST(PeriodicCallTest, FiresAtStartAndAtDriftFreeMultiplesOfThePeriod) {
    Times times;
    PeriodicCall sut([&] { times.Add(); }, 20, "drift");
    // Taken before Start, so the real anchor cannot be earlier and the lower bounds below hold
    // however late the test thread runs.
    const double start = NowMs();
    sut.Start();
    ASSERT_TRUE(Eventually([&] { return times.Size() >= 50; }, std::chrono::seconds(5)));
    sut.Stop();
    const auto at = times.Copy();
    EXPECT_LT(at[0] - start, 50.0);
    // The schedule is anchored at the start, not at the (possibly late) first call.
    for (std::size_t k = 0; k < 50; ++k) {
        EXPECT_GE(at[k] - start, 20.0 * k - 1.0) << "call " << k << " came early";
    }
    // 49 periods: no call skipped and no accumulated drift.
    EXPECT_GE(at[49] - start, 979.0);
    // Call 49 is due at 49 * 20 = 980 ms; the limit leaves 100 ms for lateness of that one call. A
    // delay of just over 2 ms added in every period would already break it.
    EXPECT_LT(at[49] - start, 1080.0);
}

// The sixth call is due at 5 * 100 = 500 ms. If the period were counted from the end of each 30 ms
// callback, it would come at about 5 * 130 = 650 ms, beyond the 580 ms limit.
TEST(PeriodicCallTest, SlowCallbacksDoNotShiftTheSchedule) {
    Times times;
    PeriodicCall sut(
        [&] {
            times.Add();
            SleepMs(30);
        },
        100, "slow");
    const double start = NowMs();
    sut.Start();
    ASSERT_TRUE(Eventually([&] { return times.Size() >= 6; }, std::chrono::seconds(3)));
    sut.Stop();
    const auto at = times.Copy();
    EXPECT_GE(at[5] - start, 499.0);
    EXPECT_LT(at[5] - start, 580.0);
}

TEST(PeriodicCallTest, LongCallbackIsReportedWithNameAndDuration) {
    ara::log::testing::LogCapture capture;
    std::atomic<int> calls{0};
    PeriodicCall slow(
        [&] {
            ++calls;
            SleepMs(60);
        },
        200, "SlowOne");
    slow.Start();
    ASSERT_TRUE(Eventually([&] { return calls >= 2; }));
    slow.Stop();
    const auto texts = capture.Texts("PeCa");
    int warnings = 0;
    for (const auto& text : texts) {
        if (text.rfind("The execution of the callback function:  SlowOne  took: ", 0) == 0) {
            ++warnings;
            // The offset 7 skips the six characters of "took: " and one more, so it relies on a
            // second space before the number. With a single space the first digit would be lost.
            const int ms = std::stoi(text.substr(text.find("took: ") + 7));
            EXPECT_GE(ms, 60);
            EXPECT_NE(text.find(" ms! Address of shared object is  0x"), std::string::npos);
        }
    }
    // Every call sleeps past the reporting limit, so each must give exactly one warning. Comparing
    // with the counter rather than with 2 allows for a further call before the stop.
    EXPECT_EQ(warnings, calls.load());

    // The warnings of the first object are dropped so that only output from the second part is
    // left to count.
    capture.Clear();
    std::atomic<int> quick{0};
    PeriodicCall fine(
        [&] {
            ++quick;
            SleepMs(10);  // well under the 50 ms limit, also on a loaded machine
        },
        100, "Fine");
    fine.Start();
    ASSERT_TRUE(Eventually([&] { return quick >= 2; }));
    fine.Stop();
    EXPECT_EQ(capture.Count("The execution of the callback function:  Fine ", "PeCa"), 0u);
}

TEST(PeriodicCallTest, SecondStartIsRefusedAndAddsNoChain) {
    ara::log::testing::LogCapture capture;
    Times times;
    PeriodicCall sut([&] { times.Add(); }, 50, "Twice");
    sut.Start();
    sut.Start();
    EXPECT_EQ(capture.Count(" Timeout was already started before; PeriodicCall::Start() is dismissed for name:  Twice",
                            "PeCa"),
              1u);
    // In 230 ms one chain calls at 0, 50, 100, 150 and 200 ms, five times; two chains would give
    // about ten. The bounds allow one call either way.
    SleepMs(230);
    sut.Stop();
    EXPECT_LE(times.Size(), 6u);
    EXPECT_GE(times.Size(), 4u);
}

// The stop comes at 40 ms, so the first chain's next call would have been due about 60 ms after
// the restart. The new chain calls at 0, 100, 200, 300 and 400 ms, which makes six calls with the
// one before the stop.
TEST(PeriodicCallTest, StopThenStartWithinOnePeriodGivesOneChainAtTheNewPhase) {
    Times times;
    PeriodicCall sut([&] { times.Add(); }, 100, "Restart");
    sut.Start();
    SleepMs(40);
    sut.Stop();
    const double restart = NowMs();
    sut.Start();
    SleepMs(450);
    sut.Stop();
    const auto at = times.Copy();
    ASSERT_GE(at.size(), 5u);
    // One call from the first chain, then the new chain's calls at restart + k * 100 ms.
    EXPECT_LE(at.size(), 7u);
    // Index 0 belongs to the first chain, so call k is due at (k - 1) * 100 ms after the restart.
    // A surviving old chain would put a call at about 60 ms, where at least 99 ms is required for
    // k = 2.
    for (std::size_t k = 1; k < at.size(); ++k) {
        EXPECT_GE(at[k] - restart, 100.0 * (k - 1) - 1.0);
    }
}

TEST(PeriodicCallTest, RestartFromInsideItsOwnCallbackLeavesOneChain) {
    Times times;
    // The callback needs the object that is built from it, so it goes through this pointer, which
    // must be set before Start.
    PeriodicCall* self = nullptr;
    std::atomic<bool> restarted{false};
    PeriodicCall sut(
        [&] {
            times.Add();
            // The exchange lets only the first call restart the chain; otherwise each restart
            // would call at once and restart again without end.
            if (!restarted.exchange(true)) {
                // This stop runs inside the very call it would otherwise wait for, so it has to
                // return without waiting or the thread would block on itself.
                self->Stop();
                self->Start();
            }
        },
        100, "SelfRestart");
    self = &sut;
    sut.Start();
    SleepMs(350);
    sut.Stop();
    // Start, restart at once, then about three more periods: never a doubled chain.
    EXPECT_GE(times.Size(), 4u);
    EXPECT_LE(times.Size(), 6u);
}

// With an 80 ms callback and a 10 ms period the next call is already overdue when Stop returns,
// which makes a call slipping through likely to show. `stopped` is set only after Stop has
// returned, so `afterStop` counts just the calls that begin too late.
TEST(PeriodicCallTest, StopWaitsForTheCallInFlightAndNothingRunsAfterIt) {
    std::atomic<bool> entered{false};
    std::atomic<int> running{0};
    std::atomic<int> afterStop{0};
    std::atomic<bool> stopped{false};
    auto sut = std::make_unique<PeriodicCall>(
        [&] {
            if (stopped) {
                ++afterStop;
            }
            ++running;
            entered = true;
            SleepMs(80);
            --running;
        },
        10, "InFlight");
    sut->Start();
    ASSERT_TRUE(Eventually([&] { return entered.load(); }));
    sut->Stop();
    stopped = true;
    EXPECT_EQ(running, 0);
    sut.reset();
    SleepMs(50);
    EXPECT_EQ(afterStop, 0);
}

// A caller that holds the lock a call waits for (as the stack mutex for a sampling pass) stops
// without waiting for that call, even when it starts the chain again at once; the waiting call
// then finds its run over and does nothing, and the new run keeps one call per period.
TEST(PeriodicCallTest, StopUnderTheCallbacksLockLeavesTheCallWaitingForItWithoutEffect) {
    std::mutex lock;
    std::atomic<bool> waitingForLock{false};
    std::atomic<int> stale{0};
    Times effects;
    std::unique_ptr<PeriodicCall> sut;
    sut = std::make_unique<PeriodicCall>(
        [&] {
            waitingForLock = true;
            std::lock_guard<std::mutex> const hold(lock);
            waitingForLock = false;
            if (!sut->Settle()) {
                ++stale;
                return;
            }
            effects.Add();
        },
        50, "UnderLock");
    sut->Start();
    ASSERT_TRUE(Eventually([&] { return effects.Size() >= 1u; }));

    lock.lock();
    // The flag is cleared only with the lock held. Once the test owns the lock, a true flag
    // therefore means that a call is stuck before it and has not yet reached Settle.
    const bool waiting = Eventually([&] { return waitingForLock.load(); });
    // The stop runs on its own thread so that one which blocks shows up as a timeout after 2 s
    // instead of hanging the test.
    auto stop = std::async(std::launch::async, [&] { sut->StopUnderCallbackLock(); });
    const bool returned = stop.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Effects are added only under the lock, which the test still holds, so this count cannot
    // change before the unlock and separates the old run from the new one.
    const std::size_t effectsBefore = effects.Size();
    const double restart = NowMs();
    if (returned) {
        sut->Start();
    }
    lock.unlock();  // also ends a stop that waits, so that a failure does not hang
    stop.wait();
    ASSERT_TRUE(waiting) << "no call came to wait for the lock";
    ASSERT_TRUE(returned) << "the stop waited for a call that waits for the caller's lock";

    SleepMs(330);
    sut->Stop();
    // Exactly one call was waiting when its run ended. It must see false from Settle, even though
    // a new run has started by the time it gets the lock.
    EXPECT_EQ(stale, 1);
    const auto at = effects.Copy();
    // The new run's calls only, at restart + k * 50 ms (k = 0..6): never a doubled chain.
    EXPECT_GE(at.size() - effectsBefore, 4u);
    EXPECT_LE(at.size() - effectsBefore, 8u);
    for (std::size_t k = effectsBefore; k < at.size(); ++k) {
        EXPECT_GE(at[k] - restart, 50.0 * static_cast<double>(k - effectsBefore) - 1.0);
    }
}

// A call that has settled no longer needs the lock: a stop under it waits for the rest of the call.
TEST(PeriodicCallTest, StopUnderTheCallbacksLockWaitsForASettledCall) {
    std::mutex lock;
    std::atomic<bool> settled{false};
    std::atomic<bool> finished{false};
    std::unique_ptr<PeriodicCall> sut;
    sut = std::make_unique<PeriodicCall>(
        [&] {
            {
                // The lock is held only up to Settle and released before the long sleep. That lets
                // a stop made under the lock wait for the rest without a deadlock.
                std::lock_guard<std::mutex> const hold(lock);
                if (!sut->Settle()) {
                    return;
                }
                settled = true;
            }
            SleepMs(100);
            finished = true;
        },
        1000, "Settled");
    sut->Start();
    ASSERT_TRUE(Eventually([&] { return settled.load(); }));
    {
        std::lock_guard<std::mutex> const hold(lock);
        // The period of 1000 ms keeps a second call out of the way, so `finished` can only come
        // from the settled call, about 100 ms after it settled.
        sut->StopUnderCallbackLock();
        EXPECT_TRUE(finished);
    }
    EXPECT_TRUE(sut->Settle()) << "outside a call of the chain";
}

class PeriodicCallExceptionTest : public ::testing::TestWithParam<timing_test::Thrown> {};

// The second call proves that the exception did not break the chain. The message count is a
// minimum because more calls may throw before the stop.
TEST_P(PeriodicCallExceptionTest, IsLoggedAndTheNextCallStillHappens) {
    ara::log::testing::LogCapture capture;
    std::atomic<int> calls{0};
    PeriodicCall sut(
        [&] {
            ++calls;
            GetParam().thrower();
        },
        30, "Thrower");
    sut.Start();
    ASSERT_TRUE(Eventually([&] { return calls >= 2; }));
    sut.Stop();
    EXPECT_GE(capture.Count(GetParam().text, "PeCa"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeriodicCallExceptionTest,
                         ::testing::ValuesIn(timing_test::ThrownKinds("periodic call")), timing_test::ThrownName);

// The default-constructed object reports when it is started, whereas a null callback is already
// reported by the constructor, so no Start is needed there.
TEST(PeriodicCallTest, EmptyObjectsRefuseToStart) {
    ara::log::testing::LogCapture capture;
    PeriodicCall empty;
    empty.Start();
    EXPECT_EQ(capture.Count(" Shared pointer is empty; PeriodicCall::Start() is dismissed.", "PeCa"), 1u);
    PeriodicCall noCallback(PeriodicCall::CallFkt{}, 10, "none");
    EXPECT_EQ(capture.Count("Called with nullptr: ", "PeCa"), 1u);
}

}  // namespace

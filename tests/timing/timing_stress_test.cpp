/*
 * Four threads start, stop and refresh shared timeouts in pseudo-random order for 1.5 s while a
 * periodic call ticks beside them. Callbacks only bump atomic counters, checked after the threads
 * are joined and the timers stopped.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "timing/periodic_call.h"
#include "timing/timeout.h"
#include "timing_test_support.h"

namespace {

using perfect_timing::PeriodicCall;
using perfect_timing::Timeout;

// Many timeouts refreshed from several threads while others expire and periodic calls run.
TEST(TimingStressTest, RefreshStopAndExpireFromManyThreads) {
    constexpr int kTimeouts = 64;
    // Declared before the timeouts, so it outlives them: their callbacks hold a reference to it.
    std::vector<std::atomic<int>> fired(kTimeouts);
    std::vector<std::unique_ptr<Timeout>> timeouts;
    for (int i = 0; i < kTimeouts; ++i) {
        // Delays run from 5 ms (i = 0) to 23 ms (i = 6), then repeat.
        timeouts.push_back(std::make_unique<Timeout>([&fired, i] { ++fired[i]; }, 5 + (i % 7) * 3));
    }
    std::atomic<int> ticks{0};
    PeriodicCall periodic([&] { ++ticks; }, 5, "stress");
    periodic.Start();

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            unsigned n = static_cast<unsigned>(t);
            while (!stop) {
                n = n * 1103515245u + 12345u;
                auto& timeout = *timeouts[(n >> 8) % kTimeouts];
                switch ((n >> 4) % 4) {
                    case 0:
                        timeout.Stop();
                        break;
                    case 1:
                        timeout.Start();
                        break;
                    default:
                        timeout.Refresh();
                        break;
                }
                // The low four bits cycle through all 16 values, so each thread sleeps once every
                // 16 passes.
                if ((n & 0xF) == 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    timing_test::SleepMs(1500);
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    periodic.Stop();
    const int ticksAtStop = ticks;
    for (auto& timeout : timeouts) {
        timeout->Stop();
    }
    int total = 0;
    for (auto& count : fired) {
        total += count;
    }
    EXPECT_GT(total, 0);
    // 1500 ms at 5 ms is nominally 300 ticks; 50 leaves room for a loaded machine.
    EXPECT_GT(ticksAtStop, 50);
    // Twelve periods, long enough for a tick after Stop to show.
    timing_test::SleepMs(60);
    EXPECT_EQ(ticks, ticksAtStop);
}

}  // namespace

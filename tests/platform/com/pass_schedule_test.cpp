// The pass schedule of the SOME/IP transports' receive threads: passes on the 20 ms period from
// the end of the last pass, skipped while nothing is due, and the wake-up of a sleeping thread.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <iterator>

#include "rk/com/transport/pass_schedule.h"

namespace {

using rk::com::transport::Pass_schedule;
using Clock = Pass_schedule::Clock;
using namespace std::chrono_literals;

// The zero timeout makes poll only look. It does not consume the wake-up, so the descriptor stays
// readable until drain().
bool Woken(const Pass_schedule& sut) {
    pollfd p{sut.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(PassSchedule, ThePassIsTheFirstOfThePeriodAtOrAfterTheDueTime) {
    const Clock::time_point start = Clock::now();
    struct Case {
        Clock::time_point due;
        long periods;
    };
    const Case cases[] = {
        {Clock::time_point::min(), 1},  // due before the wait began: still one period, as a 20 ms poll
        {start, 1},
        {start + 20ms, 1},
        {start + 20ms + 1ns, 2},
        {start + 45ms, 3},
        {start + 1000ms, 50},
        {start + 9999ms, Pass_schedule::max_periods},
        {Clock::time_point::max(), Pass_schedule::max_periods},  // nothing due
    };
    Pass_schedule sut;
    sut.open();
    ASSERT_GE(sut.fd(), 0);
    // Never opened, so it has no descriptor to be woken by; it plans one period ahead whatever the
    // due time.
    Pass_schedule closed;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(sut.plan(start, cases[i].due), start + cases[i].periods * Pass_schedule::period) << "case " << i;
        EXPECT_EQ(closed.plan(start, cases[i].due), start + Pass_schedule::period)
            << "without the descriptor, case " << i;
    }
}

TEST(PassSchedule, SomethingDueBeforeThePlannedPassWakesTheThreadOnce) {
    Pass_schedule sut;
    sut.open();
    const Clock::time_point start = Clock::now();
    // 1000 ms is a whole number of periods, so the planned pass falls exactly on start + 1000 ms.
    const auto planned = sut.plan(start, start + 1000ms);
    sut.due_at(planned + 5ms);
    EXPECT_FALSE(Woken(sut)) << "due after the planned pass";
    sut.due_at(planned);
    EXPECT_FALSE(Woken(sut)) << "due at the planned pass";
    sut.due_at(start + 100ms);
    EXPECT_TRUE(Woken(sut));
    sut.drain();
    EXPECT_FALSE(Woken(sut));
    sut.due_at(start + 50ms);
    EXPECT_FALSE(Woken(sut)) << "woken already: the thread plans again anyway";
    // Planning again arms the wake-up anew. The pass is now at start + 60 ms, the third period,
    // and something due at start comes before it.
    sut.plan(start, start + 50ms);
    sut.due_at(start);
    EXPECT_TRUE(Woken(sut));
    sut.drain();
    sut.wake();
    EXPECT_TRUE(Woken(sut)) << "a stop wakes it whatever is planned";
}

// Rounding down would turn the last fraction of a millisecond into 0, and the thread would spin
// until the time is reached. A time already past must give 0, since poll takes a negative timeout
// as an endless wait.
TEST(PassSchedule, TimeoutsRoundUpToWholeMilliseconds) {
    const Clock::time_point now = Clock::now();
    EXPECT_EQ(Pass_schedule::timeout_ms(now, now - 1ms), 0);
    EXPECT_EQ(Pass_schedule::timeout_ms(now, now), 0);
    EXPECT_EQ(Pass_schedule::timeout_ms(now, now + 1ns), 1);
    EXPECT_EQ(Pass_schedule::timeout_ms(now, now + 20ms), 20);
    EXPECT_EQ(Pass_schedule::timeout_ms(now, now + 19999us), 20);
}

}  // namespace

// When the receive thread of a SOME/IP transport runs its next pass over its timers (offers,
// expiries, finds, renewals). The passes keep a 20 ms period counted from the end of the last
// pass, as a poll of 20 ms gave them; the thread sleeps through those that would find nothing
// due: it wakes for a datagram, at the first pass at or after the earliest due time, or when
// another thread makes something due before the planned pass, and then plans again from the
// same start. So a timer fires in the pass it would fire in with a pass every 20 ms.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_PASS_SCHEDULE_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_PASS_SCHEDULE_H

#include <chrono>

namespace rk::com::transport {

class Pass_schedule {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds period{20};
    // The longest sleep, even with nothing due.
    static constexpr int max_periods = 500;

    Pass_schedule() = default;
    ~Pass_schedule();
    Pass_schedule(const Pass_schedule&) = delete;
    Pass_schedule& operator=(const Pass_schedule&) = delete;

    // The wake-up descriptor, opened before the thread starts and closed after it ended, both
    // holding the owner's mutex (so no due_at writes to a closed descriptor). Without it every
    // pass is planned one period ahead.
    void open();
    void close() noexcept;
    // Readable when the thread was woken; -1 while closed.
    int fd() const noexcept { return m_Fd; }

    // The receive thread, holding the owner's mutex: the time of the next pass, `start` being the
    // end of the last pass and `due` the earliest due time (Clock::time_point::max(): none).
    Clock::time_point plan(Clock::time_point start, Clock::time_point due) noexcept;
    // Any thread, holding the owner's mutex: something became due at `due`.
    void due_at(Clock::time_point due) noexcept;
    // Wakes the thread to stop it: by the thread that opened and will close the descriptor.
    void wake() noexcept;
    // The receive thread, once fd() was readable.
    void drain() noexcept;

    // Milliseconds from `now` until `at` for poll, rounded up.
    static int timeout_ms(Clock::time_point now, Clock::time_point at) noexcept;

private:
    int m_Fd{-1};  // written holding the owner's mutex while the thread does not run
    // guarded by the owner's mutex: the planned pass; min() once the thread was woken to plan again
    Clock::time_point m_Planned{Clock::time_point::min()};
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_PASS_SCHEDULE_H

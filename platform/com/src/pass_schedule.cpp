/*
 * Plans when a periodic thread runs its next pass and lets other threads bring it forward through
 * an eventfd. The thread plans a time and sleeps for at most timeout_ms; due_at wakes it if
 * something falls due before the planned time, and drain resets the descriptor.
 */
#include "rk/com/transport/pass_schedule.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

#include "os/os_call.h"
#include "rk/com/log/logger.h"

namespace rk::com::transport {

namespace os = tsro::os;

Pass_schedule::~Pass_schedule() { close(); }

void Pass_schedule::open() {
    close();
    const auto made = os::Call(log::runtime_logger(), "eventfd",
                               [] { return os::CurrentApi().eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); });
    // Without a descriptor nobody can wake the thread, so plan then stays at one period.
    m_Fd = made.Failed() ? -1 : static_cast<int>(made.value);
    m_Planned = Clock::time_point::min();
}

void Pass_schedule::close() noexcept {
    if (m_Fd >= 0) {
        (void)os::Call(log::runtime_logger(), "close", [&] { return os::CurrentApi().close(m_Fd); });
        m_Fd = -1;
    }
}

Pass_schedule::Clock::time_point Pass_schedule::plan(Clock::time_point start, Clock::time_point due) noexcept {
    long periods = 1;
    if (m_Fd >= 0 && due > start + period) {
        // Compared before it is divided: `due` may be time_point::max().
        if (due - start >= max_periods * period) {
            periods = max_periods;
        } else {
            // Rounds up to whole periods: with a period of 10 ms, 25 ms gives 3 and exactly 20 ms
            // gives 2.
            periods = static_cast<long>((due - start + period - Clock::duration(1)) / period);
        }
    }
    m_Planned = start + periods * period;
    return m_Planned;
}

void Pass_schedule::due_at(Clock::time_point due) noexcept {
    if (m_Fd >= 0 && due < m_Planned) {
        // No time is earlier than min(), so further calls write nothing.
        m_Planned = Clock::time_point::min();  // one wake-up until the thread has planned again
        wake();
    }
}

void Pass_schedule::wake() noexcept {
    if (m_Fd < 0) return;
    const std::uint64_t one = 1;
    (void)os::Call(log::runtime_logger(), "write", [&] { return os::CurrentApi().write(m_Fd, &one, sizeof(one)); },
                   {EAGAIN});
}

void Pass_schedule::drain() noexcept {
    if (m_Fd < 0) return;
    std::uint64_t count = 0;
    (void)os::Call(log::runtime_logger(), "read", [&] { return os::CurrentApi().read(m_Fd, &count, sizeof(count)); },
                   {EAGAIN, EINTR});
}

int Pass_schedule::timeout_ms(Clock::time_point now, Clock::time_point at) noexcept {
    if (at <= now) return 0;
    // Rounded up, as 0.4 ms cut to 0 would end the wait before `at`.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(at - now).count();
    return ms > max_periods * period.count() ? static_cast<int>(max_periods * period.count()) : static_cast<int>(ms);
}

}  // namespace rk::com::transport

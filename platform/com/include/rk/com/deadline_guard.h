// Watches the duration of a stretch of code: when the time from construction to destruction
// exceeds the limit (milliseconds), the destructor calls the overrun callback with the elapsed
// milliseconds. The guarded code is never interrupted.
#ifndef TSRO_PLATFORM_RK_COM_DEADLINE_GUARD_H
#define TSRO_PLATFORM_RK_COM_DEADLINE_GUARD_H

#include <chrono>
#include <functional>
#include <utility>

namespace rk::com {

class Deadline_guard {
public:
    Deadline_guard(const unsigned long& limit, std::function<void(unsigned long)> onOverrun)
        : m_Limit(limit), m_OnOverrun(std::move(onOverrun)), m_Start(std::chrono::steady_clock::now()) {}
    ~Deadline_guard() {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_Start).count();
        if (elapsed > 0 && static_cast<unsigned long>(elapsed) > m_Limit && m_OnOverrun) {
            try {
                m_OnOverrun(static_cast<unsigned long>(elapsed));
            } catch (...) {
                // A report must not turn the guarded call into a failure.
            }
        }
    }
    Deadline_guard(const Deadline_guard&) = delete;
    Deadline_guard& operator=(const Deadline_guard&) = delete;

private:
    unsigned long m_Limit;
    std::function<void(unsigned long)> m_OnOverrun;
    std::chrono::steady_clock::time_point m_Start;
};

}  // namespace rk::com

#endif  // TSRO_PLATFORM_RK_COM_DEADLINE_GUARD_H

// What this thread is in the middle of, for a call that must not wait for a lock the thread
// already holds: a mark lasts as long as its scope, and the marks of one kind stack, innermost
// first (a sink of one port may send another port's event).
#ifndef TSRO_PLATFORM_COM_SRC_THREAD_MARK_H
#define TSRO_PLATFORM_COM_SRC_THREAD_MARK_H

namespace rk::com::detail {

template <typename Owner>
class Thread_mark {
public:
    explicit Thread_mark(const Owner* owner) noexcept : m_Owner(owner), m_Outer(t_innermost) { t_innermost = this; }
    ~Thread_mark() { t_innermost = m_Outer; }
    Thread_mark(const Thread_mark&) = delete;
    Thread_mark& operator=(const Thread_mark&) = delete;

    // Whether a mark of `owner` lasts on this thread.
    static bool held(const Owner* owner) noexcept {
        for (const auto* mark = t_innermost; mark != nullptr; mark = mark->m_Outer) {
            if (mark->m_Owner == owner) return true;
        }
        return false;
    }
    // Whether a mark of any owner of this kind lasts on this thread.
    static bool any() noexcept { return t_innermost != nullptr; }

private:
    static inline thread_local const Thread_mark* t_innermost = nullptr;
    const Owner* m_Owner;
    const Thread_mark* m_Outer;
};

}  // namespace rk::com::detail

#endif  // TSRO_PLATFORM_COM_SRC_THREAD_MARK_H

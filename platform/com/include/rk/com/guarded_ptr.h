// A pointer that keeps its target alive and runs a releaser when it is dropped: the runtime holds
// one while it delivers to an event, and a proxy's subscriber holds one for as long as it uses it.
#ifndef TSRO_PLATFORM_RK_COM_GUARDED_PTR_H
#define TSRO_PLATFORM_RK_COM_GUARDED_PTR_H

#include <concepts>
#include <functional>
#include <memory>
#include <utility>

namespace rk::com {

template <typename T>
class Guarded_ptr {
public:
    Guarded_ptr() = default;
    Guarded_ptr(std::shared_ptr<T> target, std::function<void()> releaser) noexcept
        : m_Pointer(target.get()), m_Reference(std::move(target)), m_Releaser(std::move(releaser)) {}
    template <typename U>
    requires std::convertible_to<U*, T*> Guarded_ptr(Guarded_ptr<U>&& other)
    noexcept  // NOLINT: converts like a shared_ptr
        : m_Pointer(other.m_Pointer),
          m_Reference(std::move(other.m_Reference)),
          m_Releaser(std::move(other.m_Releaser)) {
        other.m_Pointer = nullptr;
        other.m_Releaser = nullptr;
    }
    Guarded_ptr(Guarded_ptr&& other) noexcept
        : m_Pointer(std::exchange(other.m_Pointer, nullptr)),
          m_Reference(std::move(other.m_Reference)),
          m_Releaser(std::exchange(other.m_Releaser, nullptr)) {}
    Guarded_ptr& operator=(Guarded_ptr&& other) noexcept {
        if (this != &other) {
            reset();
            m_Pointer = std::exchange(other.m_Pointer, nullptr);
            m_Reference = std::move(other.m_Reference);
            m_Releaser = std::exchange(other.m_Releaser, nullptr);
        }
        return *this;
    }
    Guarded_ptr(const Guarded_ptr&) = delete;
    Guarded_ptr& operator=(const Guarded_ptr&) = delete;
    ~Guarded_ptr() { reset(); }

    // The reference goes before the releaser runs, so that the use counts a releaser looks at do
    // not include this pointer. A throwing releaser is ignored.
    void reset() noexcept {
        m_Pointer = nullptr;
        std::shared_ptr<T> reference = std::move(m_Reference);
        reference.reset();
        std::function<void()> releaser = std::exchange(m_Releaser, nullptr);
        if (releaser) {
            try {
                releaser();
            } catch (...) {
            }
        }
    }

    T* get() const noexcept { return m_Pointer; }
    T* operator->() const noexcept { return m_Pointer; }
    T& operator*() const noexcept { return *m_Pointer; }
    explicit operator bool() const noexcept { return m_Pointer != nullptr; }

private:
    template <typename U>
    friend class Guarded_ptr;

    T* m_Pointer{nullptr};
    std::shared_ptr<T> m_Reference;
    std::function<void()> m_Releaser;
};

}  // namespace rk::com

#endif  // TSRO_PLATFORM_RK_COM_GUARDED_PTR_H

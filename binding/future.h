// The field value futures and promises: the standard pair plus a shared record with a
// continuation and an on_destroy hook. There is no executor: a continuation runs inside `then`
// when the future is ready, otherwise on the thread that fulfils or destroys the promise. The
// on_destroy hook runs once, when the future holding the record is destroyed.
#ifndef TSRO_BINDING_FUTURE_H
#define TSRO_BINDING_FUTURE_H

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace ox::com {

namespace future_detail {

struct State {
    std::mutex mutex;
    std::function<void()> on_destroy;    // guarded by mutex; run by the future holding the state
    std::function<void()> continuation;  // guarded by mutex; taken out by whoever makes the state ready
};

inline std::future_error no_state() { return std::future_error(std::future_errc::no_state); }

}  // namespace future_detail

// Result of a timed wait.
enum class Future_status : std::uint8_t { ready = 0, timeout = 1 };

template <typename T>
class Future;

template <typename T>
class Promise {
public:
    Promise() : m_State(std::make_shared<future_detail::State>()) {}
    Promise(Promise&&) noexcept = default;
    Promise& operator=(Promise&&) noexcept = default;
    Promise(const Promise&) = delete;
    Promise& operator=(const Promise&) = delete;
    ~Promise();

    Future<T> get_future();

    template <typename U = T, typename = std::enable_if_t<!std::is_void_v<U>>>
    void set_value(const U& value) {
        fulfil([&] { m_Promise.set_value(value); });
    }
    template <typename U = T>
    requires(!std::is_void_v<U> && std::is_same_v<U, T>) void set_value(U&& value) {
        fulfil([&] { m_Promise.set_value(std::move(value)); });
    }
    template <typename U = T, typename = std::enable_if_t<std::is_void_v<U>>>
    void set_value() {
        fulfil([&] { m_Promise.set_value(); });
    }
    void set_exception(std::exception_ptr error) {
        fulfil([&] { m_Promise.set_exception(error); });
    }

    // Installs the action that the future runs when it is destroyed, replacing an earlier one
    // (which is destroyed after the record's mutex is released).
    void set_on_destroy(std::function<void()> onDestroy);

private:
    template <typename Store>
    void fulfil(Store&& store);

    template <typename U>
    friend class Future;

    std::promise<T> m_Promise;
    std::shared_ptr<future_detail::State> m_State;
};

template <typename T>
class Future {
public:
    Future() = default;
    // Adopts a standard future (one that the runtime hands out), with a record of its own.
    explicit Future(std::future<T>&& future)
        : m_Future(std::move(future)), m_State(std::make_shared<future_detail::State>()) {}
    Future(Future&&) noexcept = default;
    Future& operator=(Future&& other) noexcept {
        if (this != &other) {
            release();
            m_Future = std::move(other.m_Future);
            m_State = std::move(other.m_State);
        }
        return *this;
    }
    Future(const Future&) = delete;
    Future& operator=(const Future&) = delete;
    ~Future() { release(); }

    bool valid() const noexcept { return m_State && m_Future.valid(); }

    // Waits for the result and moves it out (or rethrows the stored exception).
    T get() {
        if (!m_Future.valid()) {
            throw future_detail::no_state();
        }
        return m_Future.get();
    }

    // Waits at most `timeout`, measured on the steady clock: ready at once when the result is
    // stored, timeout at once for a deferred result. Throws future_error no_state without state.
    Future_status wait_for(const std::chrono::milliseconds& timeout) const;

    // Attaches f (called with this future by value) and consumes this future. The result
    // becomes ready when f has returned (its value) or thrown (its exception).
    template <typename F>
    auto then(F&& f) -> Future<std::invoke_result_t<std::decay_t<F>&, Future<T>>>;

private:
    template <typename U>
    friend class Promise;
    template <typename U>
    friend class Future;

    Future(std::future<T>&& future, std::shared_ptr<future_detail::State> state)
        : m_Future(std::move(future)), m_State(std::move(state)) {}

    void release() noexcept;

    std::future<T> m_Future;
    std::shared_ptr<future_detail::State> m_State;
};

}  // namespace ox::com

#include "binding/detail/future_impl.h"

#endif  // TSRO_BINDING_FUTURE_H

// Bodies of ox::com::Promise and ox::com::Future.
#ifndef TSRO_BINDING_DETAIL_FUTURE_IMPL_H
#define TSRO_BINDING_DETAIL_FUTURE_IMPL_H

namespace ox::com {

namespace future_detail {

// Runs f with the future and fulfils `result` with f's value, or with what f threw.
template <typename T, typename R, typename F>
void run_continuation(F& f, Future<T>&& source, Promise<R>& result) noexcept {
    try {
        if constexpr (std::is_void_v<R>) {
            f(std::move(source));
            result.set_value();
        } else {
            result.set_value(f(std::move(source)));
        }
    } catch (...) {
        try {
            result.set_exception(std::current_exception());
        } catch (...) {
            // The result was already satisfied: nothing left to report to.
        }
    }
}

}  // namespace future_detail

template <typename T>
template <typename Store>
void Promise<T>::fulfil(Store&& store) {
    if (!m_State) {
        throw future_detail::no_state();
    }
    std::function<void()> continuation;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        store();  // throws promise_already_satisfied (nothing changes) or no_state
        continuation = std::move(m_State->continuation);
        m_State->continuation = nullptr;
    }
    if (continuation) {
        continuation();
    }
}

template <typename T>
void Promise<T>::set_on_destroy(std::function<void()> onDestroy) {
    if (!m_State) {
        throw future_detail::no_state();
    }
    std::function<void()> replaced;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        replaced = std::move(m_State->on_destroy);
        m_State->on_destroy = std::move(onDestroy);
    }
}

template <typename T>
Future_status Future<T>::wait_for(const std::chrono::milliseconds& timeout) const {
    if (!m_Future.valid()) {
        throw future_detail::no_state();
    }
    const auto status = m_Future.wait_until(std::chrono::steady_clock::now() + timeout);
    return status == std::future_status::ready ? Future_status::ready : Future_status::timeout;
}

template <typename T>
Future<T> Promise<T>::get_future() {
    if (!m_State) {
        throw future_detail::no_state();
    }
    return Future<T>(m_Promise.get_future(), m_State);
}

template <typename T>
Promise<T>::~Promise() {
    if (!m_State) {
        return;
    }
    std::function<void()> continuation;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        // Broken while the lock is held, so that a concurrent `then` either sees the future
        // ready or has stored its continuation, which is taken here; none is lost.
        try {
            m_Promise.set_exception(std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        } catch (...) {
            // A result is stored already.
        }
        continuation = std::move(m_State->continuation);
        m_State->continuation = nullptr;
    }
    m_State.reset();
    if (continuation) {
        try {
            continuation();
        } catch (...) {
            // A destructor does not throw; the continuation keeps its own errors anyway.
        }
    }
}

template <typename T>
void Future<T>::release() noexcept {
    if (!m_State) {
        return;
    }
    std::function<void()> continuation;
    std::function<void()> onDestroy;
    {
        std::lock_guard<std::mutex> lock(m_State->mutex);
        continuation = std::move(m_State->continuation);
        m_State->continuation = nullptr;
        onDestroy = std::move(m_State->on_destroy);
        m_State->on_destroy = nullptr;
    }
    // Both run or end with the mutex released: they may hold futures on the same state.
    continuation = nullptr;
    if (onDestroy) {
        try {
            onDestroy();
        } catch (...) {
            // An on_destroy failure is dropped.
        }
    }
    m_State.reset();
    m_Future = std::future<T>();
}

template <typename T>
template <typename F>
auto Future<T>::then(F&& f) -> Future<std::invoke_result_t<std::decay_t<F>&, Future<T>>> {
    using R = std::invoke_result_t<std::decay_t<F>&, Future<T>>;
    if (!m_State || !m_Future.valid()) {
        throw future_detail::no_state();
    }
    const auto state = m_State;
    std::unique_lock<std::mutex> lock(state->mutex);
    Promise<R> result;
    Future<R> resultFuture = result.get_future();
    {
        // The result's state is new and not shared yet: no lock needed.
        result.m_State->on_destroy = std::move(state->on_destroy);
        state->on_destroy = nullptr;
    }
    if (m_Future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        lock.unlock();
        std::decay_t<F> fn(std::forward<F>(f));
        Future<T> local(std::move(*this));
        future_detail::run_continuation(fn, std::move(local), result);
        return resultFuture;
    }
    auto source = std::make_shared<Future<T>>(std::move(*this));
    auto target = std::make_shared<Promise<R>>(std::move(result));
    auto fn = std::make_shared<std::decay_t<F>>(std::forward<F>(f));
    state->continuation = [source, target, fn]() mutable {
        Future<T> moved(std::move(*source));
        future_detail::run_continuation(*fn, std::move(moved), *target);
    };
    return resultFuture;
}

}  // namespace ox::com

#endif  // TSRO_BINDING_DETAIL_FUTURE_IMPL_H

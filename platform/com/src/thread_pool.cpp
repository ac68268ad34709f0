/*
 * Runs posted tasks on a fixed set of threads that share one queue guarded by a mutex. post()
 * appends a task and wakes one worker; run(), the loop of each worker, takes the oldest task and
 * executes it with the lock released, so a task may itself post. Destruction sets the stop flag,
 * wakes the workers and joins them. A factory hands out one pool per id, built on first request.
 */
#include "rk/com/thread_pool.h"

#include <exception>

#include "rk/com/log/logger.h"

namespace rk::com {

static_thread_pool::static_thread_pool(std::size_t threads) {
    if (threads == 0) {
        threads = 1;
    }
    m_Threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_Threads.emplace_back([this] { run(); });
    }
}

static_thread_pool::~static_thread_pool() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    for (auto& thread : m_Threads) {
        thread.join();
    }
}

void static_thread_pool::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Tasks.push_back(std::move(task));
    }
    m_Wake.notify_one();
}

bool static_thread_pool::running_in_this_thread() const noexcept {
    const auto self = std::this_thread::get_id();
    for (const auto& thread : m_Threads) {
        if (thread.get_id() == self) {
            return true;
        }
    }
    return false;
}

void static_thread_pool::run() noexcept {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_Wake.wait(lock, [this] { return m_Stopping || !m_Tasks.empty(); });
            // Tests the queue and not m_Stopping: tasks still queued at the stop are run, and a
            // worker leaves only once nothing is left.
            if (m_Tasks.empty()) {
                return;
            }
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        }
        // A task's exception must not end the thread: the pool would silently shrink.
        try {
            if (task) {
                task();
            }
        } catch (const std::exception& e) {
            log::runtime_logger().LogError() << "Exception escaped a thread pool task:" << e.what();
        } catch (...) {
            log::runtime_logger().LogError() << "Unknown exception escaped a thread pool task";
        }
    }
}

static_thread_pool& Thread_pool_factory::get_thread_pool(int id) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A new id gives an empty entry, filled under the lock so that two callers can't both build
    // its pool.
    auto& pool = m_Pools[id];
    if (!pool) {
        pool = std::make_unique<static_thread_pool>(m_ThreadsPerPool);
    }
    return *pool;
}

}  // namespace rk::com

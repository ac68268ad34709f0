/*
 * Runs posted tasks one at a time on a single background thread, which is started on demand when a
 * task is posted. Posting and running meet in an immediate queue and a time-ordered one, both
 * guarded by one mutex, and a condition variable wakes the loop for new work. Destruction ends the
 * loop after the task in progress; tasks still queued are dropped.
 */
#include "rk/com/runtime/worker.h"

#include <exception>

#include "rk/com/log/logger.h"

namespace rk::com::runtime {

Worker::~Worker() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stopping = true;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void Worker::start_locked() {
    if (!m_Thread.joinable() && !m_Stopping) {
        m_Thread = std::thread([this] { run(); });
    }
}

void Worker::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Tasks.push_back(std::move(task));
        start_locked();
    }
    m_Wake.notify_one();
}

void Worker::post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
        start_locked();
    }
    m_Wake.notify_one();
}

bool Worker::running_in_this_thread() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Before the thread is started it has the default id, which no running thread shares, so the
    // answer is false.
    return m_Thread.get_id() == std::this_thread::get_id();
}

void Worker::run() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (!m_Stopping) {
        std::function<void()> task;
        const auto now = std::chrono::steady_clock::now();
        // Immediate tasks go first: a delayed task that is due waits until this queue is empty.
        if (!m_Tasks.empty()) {
            task = std::move(m_Tasks.front());
            m_Tasks.pop_front();
        } else if (!m_Delayed.empty() && m_Delayed.begin()->first <= now) {
            task = std::move(m_Delayed.begin()->second);
            m_Delayed.erase(m_Delayed.begin());
        } else if (!m_Delayed.empty()) {
            // May wake for an earlier deadline, a new task or a stop, so everything is checked
            // again.
            m_Wake.wait_until(lock, m_Delayed.begin()->first);
            continue;
        } else {
            m_Wake.wait(lock);
            continue;
        }
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            log::runtime_logger().LogError() << "Exception escaped a runtime worker task:" << e.what();
        } catch (...) {
            log::runtime_logger().LogError() << "Unknown exception escaped a runtime worker task";
        }
        // Destroys the captures while unlocked, so that their destructors may post without
        // deadlock.
        task = nullptr;
        lock.lock();
    }
}

}  // namespace rk::com::runtime

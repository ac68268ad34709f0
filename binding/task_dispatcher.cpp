/*
 * Runs posted tasks on a shared thread pool, either in parallel or strictly one after another, and
 * lets an owner wait for them to finish. Both kinds share one mutex-guarded state, which a drain
 * moves from running to stopped once no task is left. The parallel kind counts its tasks and
 * records the threads running them; the serial kind uses its queue for both ordering and idleness.
 */
#include "binding/task_dispatcher.h"

#include <algorithm>
#include <exception>

#include "rk/com/log/logger.h"

namespace rk::com {

bool Task_dispatcher::running_in_this_thread() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return running_in_this_thread_locked();
}

Task_dispatcher::State Task_dispatcher::state() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_State;
}

void Task_dispatcher::internal_wait() {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_State == State::stopped) {
        return;
    }
    // With nothing outstanding, no later task end would complete the drain, so it is completed
    // here.
    if (idle_locked()) {
        m_State = State::stopped;
        m_Stopped.notify_all();
        return;
    }
    m_State = State::draining;
    // A task that waited here would wait for its own end and block forever. The state stays
    // draining, and the last task to end completes the stop.
    if (running_in_this_thread_locked()) {
        return;
    }
    m_Stopped.wait(lock, [this] { return m_State == State::stopped; });
}

void Task_dispatcher::task_ended_locked() {
    // Going idle while still running is normal and must leave the dispatcher usable; only a drain
    // turns idle into stopped.
    if (m_State == State::draining && idle_locked()) {
        m_State = State::stopped;
        m_Stopped.notify_all();
    }
}

Thread_pool_view::Thread_pool_view(static_thread_pool& pool) : Task_dispatcher(pool) {
    // Room for one entry per pool thread, so that recording a thread does not normally allocate.
    m_Threads.reserve(pool.num_threads());
}

void Thread_pool_view::post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_State == State::stopped) {
            return;
        }
        // Counted before the pool gets the task, so a drain that begins while it is still waiting
        // in the pool waits for it too.
        ++m_InFlight;
    }
    // Ends the task's count whether it returns or throws (the pool logs what it throws).
    struct Task_scope {
        Thread_pool_view* view;
        explicit Task_scope(Thread_pool_view* v) : view(v) {
            std::lock_guard<std::mutex> lock(view->m_Mutex);
            view->m_Threads.push_back(std::this_thread::get_id());
        }
        ~Task_scope() {
            std::lock_guard<std::mutex> lock(view->m_Mutex);
            const auto it = std::find(view->m_Threads.begin(), view->m_Threads.end(), std::this_thread::get_id());
            if (it != view->m_Threads.end()) {
                view->m_Threads.erase(it);
            }
            --view->m_InFlight;
            view->task_ended_locked();
        }
        Task_scope(const Task_scope&) = delete;
        Task_scope& operator=(const Task_scope&) = delete;
    };
    try {
        // The captured shared pointer keeps the view alive until the scope's destructor has used
        // its mutex and count.
        m_Pool->post([self = shared_from_this(), task = std::move(task)]() {
            Task_scope scope(self.get());
            task();
        });
    } catch (...) {
        // The pool did not take the task, so its count is undone; otherwise a drain would never
        // see zero. This may have been the last count, hence the idle check.
        std::lock_guard<std::mutex> lock(m_Mutex);
        --m_InFlight;
        task_ended_locked();
        throw;
    }
}

void Strand::discard_queued() {
    // Declared before the lock so that it is destroyed after the unlock: destructors of the
    // dropped tasks may then call back into the strand.
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!running_in_this_thread_locked() || m_Queue.empty()) {
        return;
    }
    m_State = State::stopped;
    // The front slot belongs to the running task and is left for run() to pop. With A running and
    // B and C queued, only B and C go.
    dropped.assign(std::make_move_iterator(m_Queue.begin() + 1), std::make_move_iterator(m_Queue.end()));
    m_Queue.erase(m_Queue.begin() + 1, m_Queue.end());
}

bool Thread_pool_view::running_in_this_thread_locked() const {
    return std::find(m_Threads.begin(), m_Threads.end(), std::this_thread::get_id()) != m_Threads.end();
}

void Strand::post(std::function<void()> task) {
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_State == State::stopped) {
            return;
        }
        m_Queue.push_back(std::move(task));
        // A running task keeps its slot, so size 1 means that no run() is active, and a second one
        // never starts alongside it.
        start = m_Queue.size() == 1;
    }
    if (start) {
        m_Pool->post([self = shared_from_this()] { self->run(); });
    }
}

void Strand::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Queue.empty()) {
                return;
            }
            task = std::move(m_Queue.front());
            m_RunningThread = std::this_thread::get_id();
        }
        // One task's exception must not stall the tasks queued behind it.
        try {
            if (task) {
                task();
            }
        } catch (const std::exception& e) {
            cpp_binding::logger().get_logger().LogError() << "Exception escaped a strand task:" << e.what();
        } catch (...) {
            cpp_binding::logger().get_logger().LogError() << "Unknown exception escaped a strand task";
        }
        // Destroys the task's captures without the mutex held, while this thread still counts as
        // running the strand and the slot still holds back another run().
        task = nullptr;
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_RunningThread = std::thread::id();
        m_Queue.pop_front();
        if (m_Queue.empty()) {
            task_ended_locked();
            return;
        }
    }
}

}  // namespace rk::com

// Task dispatchers on the runtime's thread pool: a view that runs its tasks in parallel and a
// strand that runs them one at a time in arrival order. Both can be drained: internal_wait stops
// them taking tasks and waits until the tasks taken have run.
#ifndef TSRO_BINDING_TASK_DISPATCHER_H
#define TSRO_BINDING_TASK_DISPATCHER_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ox/com/interface.h"
#include "rk/com/thread_pool.h"

namespace rk::com {

class Task_dispatcher : public ox::com::Interface {
public:
    enum class State : std::uint8_t { running = 0, draining = 1, stopped = 2 };

    explicit Task_dispatcher(static_thread_pool& pool) noexcept : m_Pool(&pool) {}
    bool running_in_this_thread() const;
    State state() const;

    // Stops taking tasks and waits until the tasks taken have run; from one of its own tasks it
    // only marks the dispatcher draining and returns.
    void internal_wait();

protected:
    virtual bool running_in_this_thread_locked() const = 0;
    virtual bool idle_locked() const = 0;
    // Called with m_Mutex held when the last task taken has run.
    void task_ended_locked();

    static_thread_pool* m_Pool;
    mutable std::mutex m_Mutex;
    State m_State{State::running};  // guarded by m_Mutex
    std::size_t m_InFlight{0};      // guarded by m_Mutex
    std::condition_variable m_Stopped;
};

class Thread_pool_view final : public Task_dispatcher, public std::enable_shared_from_this<Thread_pool_view> {
public:
    explicit Thread_pool_view(static_thread_pool& pool);
    // Dropped when the view is stopped.
    void post(std::function<void()> task);

private:
    bool running_in_this_thread_locked() const override;
    bool idle_locked() const override { return m_InFlight == 0; }

    std::vector<std::thread::id> m_Threads;  // guarded by m_Mutex: pool threads running one of its tasks
};

class Strand final : public Task_dispatcher, public std::enable_shared_from_this<Strand> {
public:
    explicit Strand(static_thread_pool& pool) noexcept : Task_dispatcher(pool) {}
    // Dropped when the strand is stopped.
    void post(std::function<void()> task);
    // Runs the queued tasks one after the other until the queue is empty.
    void run();
    // For an owner that goes away inside one of the strand's tasks: the strand stops, and the
    // tasks queued behind the running one are dropped instead of run. From a task only.
    void discard_queued();

private:
    bool running_in_this_thread_locked() const override { return m_RunningThread == std::this_thread::get_id(); }
    bool idle_locked() const override { return m_Queue.empty(); }

    std::deque<std::function<void()>> m_Queue;  // guarded by m_Mutex; the front runs while it is there
    std::thread::id m_RunningThread;            // guarded by m_Mutex
};

}  // namespace rk::com

#endif  // TSRO_BINDING_TASK_DISPATCHER_H

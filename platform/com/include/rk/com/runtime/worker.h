// One thread of the runtime's client side: it runs posted tasks in posting order and delayed
// tasks at their time (the service finder's answers, the time-outs of pending calls). Tasks must
// be short; one that throws is logged and the thread goes on. Started on the first post.
#ifndef TSRO_PLATFORM_RK_COM_RUNTIME_WORKER_H
#define TSRO_PLATFORM_RK_COM_RUNTIME_WORKER_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace rk::com::runtime {

class Worker {
public:
    Worker() = default;
    // Tasks not run yet are dropped.
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void post(std::function<void()> task);
    void post_after(std::chrono::steady_clock::duration delay, std::function<void()> task);
    bool running_in_this_thread() const;

private:
    void start_locked();
    void run();

    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;                                              // guarded by m_Mutex
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_Delayed;  // guarded by m_Mutex
    bool m_Stopping{false};                                                                 // guarded by m_Mutex
    std::thread m_Thread;                                                                   // started under m_Mutex
};

}  // namespace rk::com::runtime

#endif  // TSRO_PLATFORM_RK_COM_RUNTIME_WORKER_H

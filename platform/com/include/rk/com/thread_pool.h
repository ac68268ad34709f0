// The runtime's thread pools. A pool runs posted tasks on a fixed set of threads; a task that
// throws is logged and the thread goes on with the next task.
#ifndef TSRO_PLATFORM_RK_COM_THREAD_POOL_H
#define TSRO_PLATFORM_RK_COM_THREAD_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rk::com {

class static_thread_pool {
public:
    explicit static_thread_pool(std::size_t threads);
    // Runs the tasks already posted, then joins the threads.
    ~static_thread_pool();
    static_thread_pool(const static_thread_pool&) = delete;
    static_thread_pool& operator=(const static_thread_pool&) = delete;

    void post(std::function<void()> task);
    std::size_t num_threads() const noexcept { return m_Threads.size(); }
    bool running_in_this_thread() const noexcept;

private:
    void run() noexcept;

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Tasks;  // guarded by m_Mutex
    bool m_Stopping{false};                     // guarded by m_Mutex
    std::vector<std::thread> m_Threads;         // set by the constructor only
};

// Pools by number, made on first request and kept until the factory ends. Pool 1 runs the
// method calls of skeletons; pool 0 is for client-side work.
class Thread_pool_factory {
public:
    explicit Thread_pool_factory(std::size_t threadsPerPool) : m_ThreadsPerPool(threadsPerPool) {}
    static_thread_pool& get_thread_pool(int id);

private:
    std::size_t m_ThreadsPerPool;
    std::mutex m_Mutex;
    std::map<int, std::unique_ptr<static_thread_pool>> m_Pools;  // guarded by m_Mutex
};

}  // namespace rk::com

#endif  // TSRO_PLATFORM_RK_COM_THREAD_POOL_H

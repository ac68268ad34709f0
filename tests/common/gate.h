// Holding a thread at a point of its work until the test lets it go on: the thread passes the
// gate, the test sees that it has reached it, does what it must meanwhile, and opens it.
#ifndef TSRO_TESTS_COMMON_GATE_H
#define TSRO_TESTS_COMMON_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_common {

// Where a thread waits until the test opens it (at the latest when it goes). Opened beforehand,
// it only tells that it was reached.
class Gate {
public:
    Gate() = default;
    ~Gate() { open(); }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    void pass() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Reached = true;
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return m_Open; });
    }
    bool reached(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, limit, [&] { return m_Reached; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Reached{false};  // guarded by m_Mutex
    bool m_Open{false};     // guarded by m_Mutex
};

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_GATE_H

// The process's single timer thread: runs every pending timed entry (one-shot timeouts and
// periodic calls) on one worker, one at a time, in deadline order.
#ifndef TSRO_TIMING_TIMED_CALLBACK_H
#define TSRO_TIMING_TIMED_CALLBACK_H

#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <vector>

#include "ara/log/logging.h"

namespace perfect_timing {

// One pending entry: the function to run and its deadline in steady-clock nanoseconds.
struct stopWatch {
    std::function<void()> function;
    std::int64_t deadline;
};

class TimedCallback final {
public:
    using EntryList = std::list<stopWatch>;

    TimedCallback();
    ~TimedCallback();
    TimedCallback(const TimedCallback&) = delete;
    TimedCallback& operator=(const TimedCallback&) = delete;

    static TimedCallback& getGlobalInstance();
    static ara::log::Logger& GetLogger();

    // Heap order: true when rhs is due before lhs, which makes the heap a min-heap on deadlines.
    static bool compare(EntryList::const_iterator lhs, EntryList::const_iterator rhs) noexcept;

    // Scheduling: lock listMutex() with a unique_lock, insert the entry at the front of entries(),
    // then hand the lock over; AddToHeap completes the scheduling and releases the lock.
    std::mutex& listMutex() noexcept { return m_ListMutex; }
    EntryList& entries() noexcept { return m_Entries; }
    void AddToHeap(std::unique_lock<std::mutex>&& lock);

    // Convenience for the entry contract above.
    void Schedule(std::function<void()> function, std::int64_t deadline);

    // Worker loop; runs on the worker thread only.
    void StartCallerThread();

    // The worker whose entry runs on the calling thread, or null on any other thread.
    static const TimedCallback* CurrentWorker() noexcept;

    // Number of pending entries (for tests and monitoring).
    std::size_t PendingCount();

private:
    std::promise<void> m_StopPromise;
    std::future<void> m_Worker;
    std::mutex m_ListMutex;
    std::promise<void> m_WakePromise;               // guarded by m_ListMutex
    bool m_WakePending{false};                      // guarded by m_ListMutex
    std::vector<EntryList::const_iterator> m_Heap;  // guarded by m_ListMutex
    EntryList m_Entries;                            // guarded by m_ListMutex
    std::uint64_t m_AddCounter{0};                  // guarded by m_ListMutex
};

// Steady-clock time in nanoseconds, the time base of every deadline.
std::int64_t SteadyNowNs() noexcept;

// Receives the heap size after every scheduling, as a decimal text; set by the monitoring
// singleton. Called with the list mutex held, so it must only take leaf locks.
using TimedCallbackSizeReporter = void (*)(const std::string& size);
void SetTimedCallbackSizeReporter(TimedCallbackSizeReporter reporter) noexcept;

}  // namespace perfect_timing

#endif  // TSRO_TIMING_TIMED_CALLBACK_H

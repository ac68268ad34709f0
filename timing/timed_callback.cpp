/*
 * Keeps pending functions in a list, orders them through a heap of list iterators with the
 * earliest deadline on top, and runs them from one worker loop. Callers insert under m_ListMutex;
 * when the new entry becomes the earliest, AddToHeap fulfils m_WakePromise so that the worker
 * shortens its wait. The worker answers by reading the new earliest deadline and arming a fresh
 * promise. m_WakePending records that the current promise is already fulfilled, since fulfilling
 * it twice would throw.
 */
#include "timing/timed_callback.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <exception>
#include <string>

namespace perfect_timing {
namespace {

// Atomic because it can be replaced without the list mutex while AddToHeap reads it.
std::atomic<TimedCallbackSizeReporter> g_sizeReporter{nullptr};

thread_local const TimedCallback* t_worker = nullptr;

// Inverse of SteadyNowNs(); compiles only where steady_clock ticks are no coarser than
// nanoseconds.
std::chrono::steady_clock::time_point ToTimePoint(std::int64_t ns) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns));
}

}  // namespace

std::int64_t SteadyNowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SetTimedCallbackSizeReporter(TimedCallbackSizeReporter reporter) noexcept { g_sizeReporter.store(reporter); }

ara::log::Logger& TimedCallback::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("CaBa", "callbacks on given time");
    return logger;
}

TimedCallback& TimedCallback::getGlobalInstance() {
    static TimedCallback instance;
    return instance;
}

// Equal deadlines give false both ways, as the heap algorithms require, so the order among them is
// unspecified.
bool TimedCallback::compare(EntryList::const_iterator lhs, EntryList::const_iterator rhs) noexcept {
    return rhs->deadline < lhs->deadline;
}

TimedCallback::TimedCallback() {
    GetLogger().LogInfo() << "perfect_timing::TimedCallback::TimedCallback()";
    // Started in the body, once all members exist: m_Worker is declared ahead of the mutex, wake
    // promise and heap that the loop uses.
    m_Worker = std::async([this] { StartCallerThread(); });
}

TimedCallback::~TimedCallback() {
    GetLogger().LogInfo() << "perfect_timing::TimedCallback::~TimedCallback()";
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_ListMutex);
        // Stop is set before the wake, so that a worker roused by the wake finds it. With a wake
        // already pending none is added: the worker passes a stop check before it can block again.
        m_StopPromise.set_value();
        if (!m_WakePending) {
            m_WakePending = true;
            wake = true;
        }
        if (wake) {
            m_WakePromise.set_value();
        }
    }
    if (m_Worker.valid()) {
        m_Worker.wait();
    }
    // Entries still pending are dropped without running.
    std::lock_guard<std::mutex> lock(m_ListMutex);
    m_Heap.clear();
    m_Entries.clear();
}

void TimedCallback::Schedule(std::function<void()> function, std::int64_t deadline) {
    std::unique_lock<std::mutex> lock(m_ListMutex);
    m_Entries.push_front(stopWatch{std::move(function), deadline});
    AddToHeap(std::move(lock));
}

// An entry leaves the heap before it runs, so the running one is not counted.
std::size_t TimedCallback::PendingCount() {
    std::lock_guard<std::mutex> lock(m_ListMutex);
    return m_Heap.size();
}

void TimedCallback::AddToHeap(std::unique_lock<std::mutex>&& lockIn) {
    std::unique_lock<std::mutex> lock(std::move(lockIn));
    const bool hadTop = !m_Heap.empty();
    const EntryList::const_iterator oldTop = hadTop ? m_Heap.front() : EntryList::const_iterator{};

    m_Heap.push_back(m_Entries.cbegin());
    std::push_heap(m_Heap.begin(), m_Heap.end(), &TimedCallback::compare);

    bool wake = false;
    // With deadlines 100 and 300 pending, adding 200 leaves 100 on top and the worker asleep;
    // adding 50 changes the top and wakes it. On an empty heap oldTop refers to nothing, so hadTop
    // must be tested first.
    if (!m_WakePending && (!hadTop || m_Heap.front() != oldTop)) {
        m_WakePending = true;
        wake = true;
    }

    ++m_AddCounter;
    const std::uint64_t heapSize = m_Heap.size();
    if (m_AddCounter % 10 == 0) {
        GetLogger().LogDebug() << "TimedCallback::AddToHeap: If Modulo size is " << heapSize;
        if (m_AddCounter % 500 == 0 && m_Entries.size() != m_Heap.size()) {
            GetLogger().LogError()
                << "TimedCallback::AddToHeap: The number of callbacks in list and vector differ! This is not allowed";
        }
    }
    GetLogger().LogVerbose() << "TimedCallback::AddToHeap: size is " << heapSize;

    if (const auto reporter = g_sizeReporter.load(); reporter != nullptr) {
        char text[24];
        *std::to_chars(text, text + sizeof text - 1, heapSize).ptr = '\0';
        reporter(text);
    }

    if (wake) {
        // Set while still holding the lock: the destructor and the worker swap the promise under it.
        m_WakePromise.set_value();
    }
    lock.unlock();
}

const TimedCallback* TimedCallback::CurrentWorker() noexcept { return t_worker; }

void TimedCallback::StartCallerThread() {
    t_worker = this;
    GetLogger().LogDebug() << "StartCallerThread: Start Worker Thread!";
    std::future<void> stopFuture = m_StopPromise.get_future();
    std::future<void> wakeFuture;
    {
        // AddToHeap may already be fulfilling this promise on another thread. A wake set before
        // this point is not lost, as the future then starts out ready.
        std::lock_guard<std::mutex> lock(m_ListMutex);
        wakeFuture = m_WakePromise.get_future();
    }
    bool bounded = false;
    std::int64_t limit = 0;

    for (;;) {
        if (stopFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            GetLogger().LogDebug() << "StartCallerThread: Stop Worker Thread!";
            return;
        }
        std::future_status status = std::future_status::ready;
        if (bounded) {
            status = wakeFuture.wait_until(ToTimePoint(limit));
        } else {
            wakeFuture.wait();
        }
        if (stopFuture.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            continue;
        }

        // A wake runs nothing; it only refreshes the limit. If that deadline has already passed,
        // the next wait times out at once and the entry runs then. Flag and promise change
        // together under the lock, so the next AddToHeap signals the new future.
        if (status == std::future_status::ready) {
            std::lock_guard<std::mutex> lock(m_ListMutex);
            bounded = !m_Heap.empty();
            if (bounded) {
                limit = m_Heap.front()->deadline;
            }
            m_WakePending = false;
            m_WakePromise = std::promise<void>();
            wakeFuture = m_WakePromise.get_future();
            continue;
        }

        // Declared outside the locked block so that the entry runs, and its captures are
        // destroyed, without the list mutex; an entry can therefore schedule others.
        std::function<void()> function;
        {
            std::lock_guard<std::mutex> lock(m_ListMutex);
            if (m_Heap.empty()) {
                bounded = false;
                continue;
            }
            // Checked against the clock again, so that a wait that ends early does not run an
            // entry before its deadline.
            if (m_Heap.front()->deadline > SteadyNowNs()) {
                limit = m_Heap.front()->deadline;
                continue;
            }
            std::pop_heap(m_Heap.begin(), m_Heap.end(), &TimedCallback::compare);
            const EntryList::const_iterator due = m_Heap.back();
            m_Heap.pop_back();
            function = std::move(const_cast<stopWatch&>(*due).function);
            m_Entries.erase(due);
            bounded = !m_Heap.empty();
            if (bounded) {
                limit = m_Heap.front()->deadline;
            }
        }
        // The worker serves every timer of the process: whatever an entry throws must not end it.
        try {
            if (function) {
                function();
            }
        } catch (const std::exception& e) {
            GetLogger().LogError() << "StartCallerThread: exception escaped a timed entry:" << e.what();
        } catch (...) {
            GetLogger().LogError() << "StartCallerThread: unknown exception escaped a timed entry";
        }
    }
}

}  // namespace perfect_timing

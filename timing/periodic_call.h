// Runs a callback on the timer worker at a fixed period: first at Start(), then at the start time
// plus whole multiples of the period, so a slow callback does not shift later calls.
#ifndef TSRO_TIMING_PERIODIC_CALL_H
#define TSRO_TIMING_PERIODIC_CALL_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ara/log/logging.h"
#include "timing/timed_callback.h"

namespace perfect_timing {

class PeriodicCall final {
public:
    using CallFkt = std::function<void()>;

    struct Impl {
        CallFkt callback;
        std::uint32_t periodMs{0};
        std::atomic<std::int64_t> deadline{0};
        std::atomic<std::uint64_t> generation{0};
        std::atomic<bool> running{false};
        std::string name;
        // Held while a call runs, so that Stop() can wait for it; taken before the running flag
        // and generation are checked, so that a Stop() that returned is never followed by a call.
        std::mutex callMutex;
        // True from the call's Settle() until the call has ended (cleared before callMutex is
        // released), so that StopUnderCallbackLock() waits for that call only.
        std::atomic<bool> settled{false};
    };

    PeriodicCall() noexcept = default;
    PeriodicCall(const CallFkt& callback, std::uint32_t periodMs, std::string name);
    PeriodicCall(CallFkt&& callback, std::uint32_t periodMs, std::string name);
    PeriodicCall(PeriodicCall&& other) noexcept = default;
    PeriodicCall& operator=(PeriodicCall&& other) noexcept;
    PeriodicCall(const PeriodicCall&) = delete;
    PeriodicCall& operator=(const PeriodicCall&) = delete;
    ~PeriodicCall();

    void Start();
    // Ends the chain. Waits for a call in flight unless called from that call.
    void Stop();
    // Ends the chain for a caller that holds a lock which the callback takes and settles under
    // (see Settle): waits only for a call in flight that has settled, since that one no longer
    // needs the lock. One that has not settled yet learns from Settle() that its run is over.
    void StopUnderCallbackLock();
    // For the callback, under the lock of StopUnderCallbackLock()'s callers: false when the run
    // this call belongs to has been stopped since the call came due (whether or not started
    // again), and the callback must then leave everything as it is; true otherwise, and from
    // then on a stop waits for the rest of the call, which must not take that lock again. True
    // when no call of this chain runs on the calling thread.
    bool Settle() const;

    // Runs the callback directly on the calling thread.
    void operator()() const;

    static void CallBack(Impl const& impl);
    static void CyclicCall(std::shared_ptr<Impl>&& impl);
    static TimedCallback& GetTimedCallback();
    static ara::log::Logger& GetLogger();

private:
    // Ends the current run; true when the caller may wait for a call in flight.
    bool EndRun();
    static void Schedule(std::shared_ptr<Impl>&& impl, std::uint64_t generation);

    std::shared_ptr<Impl> m_Pimpl;
};

}  // namespace perfect_timing

#endif  // TSRO_TIMING_PERIODIC_CALL_H

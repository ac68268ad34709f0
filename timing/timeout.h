// Re-armable one-shot watchdog: calls its callback once on the timer worker when no Refresh()
// came for its period. At most one timer entry per timeout is pending; a refresh only moves the
// deadline, so frequent refreshes cost no timer entries.
#ifndef TSRO_TIMING_TIMEOUT_H
#define TSRO_TIMING_TIMEOUT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "ara/log/logging.h"
#include "timing/timed_callback.h"

namespace perfect_timing {

class Timeout final {
public:
    using CallFkt = std::function<void()>;

    struct Impl {
        CallFkt callback;
        std::uint32_t periodMs{0};
        std::atomic<std::int64_t> deadline{0};  // read by CyclicCall while Refresh moves it
        std::uint64_t generation{0};            // guarded by mutex
        bool running{false};                    // guarded by mutex: an entry is pending
        std::mutex mutex;                       // held in Start/Refresh/Stop and while the callback runs
    };
    using sharedPimpl = std::shared_ptr<Impl>;

    Timeout() noexcept = default;
    Timeout(const CallFkt& callback, std::uint32_t ms);
    Timeout(CallFkt&& callback, std::uint32_t ms);
    Timeout(Timeout&& other) noexcept = default;
    Timeout& operator=(Timeout&& other) noexcept;
    Timeout(const Timeout&) = delete;
    Timeout& operator=(const Timeout&) = delete;
    ~Timeout();

    void Start();
    void Refresh();
    // Cancels a pending expiry; waits while the callback runs. Never call from the callback itself.
    void Stop();

    // Runs the callback directly on the calling thread.
    void operator()() const;

    static void CallBack(Impl const& impl);
    static void CyclicCall(sharedPimpl&& impl);
    static TimedCallback& GetTimedCallback();
    static ara::log::Logger& GetLogger();

private:
    void Arm();

    sharedPimpl m_Pimpl;
};

}  // namespace perfect_timing

#endif  // TSRO_TIMING_TIMEOUT_H

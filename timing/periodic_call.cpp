#include "timing/periodic_call.h"

#include <chrono>
#include <exception>
#include <system_error>

#include "os/lock_profile.h"

namespace perfect_timing {
namespace {

// The periodic call whose callback runs on this thread, so that Stop() from inside it does not
// wait for itself.
thread_local const PeriodicCall::Impl* t_inFlight = nullptr;
// The generation the chain of that call was started with.
thread_local std::uint64_t t_inFlightGeneration = 0;

}  // namespace

ara::log::Logger& PeriodicCall::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("PeCa", "PeriodicCall handling");
    return logger;
}

TimedCallback& PeriodicCall::GetTimedCallback() { return TimedCallback::getGlobalInstance(); }

PeriodicCall::PeriodicCall(const CallFkt& callback, std::uint32_t periodMs, std::string name) {
    if (!callback) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    m_Pimpl = std::make_shared<Impl>();
    m_Pimpl->callback = callback;
    m_Pimpl->periodMs = periodMs;
    m_Pimpl->name = std::move(name);
}

PeriodicCall::PeriodicCall(CallFkt&& callback, std::uint32_t periodMs, std::string name) {
    if (!callback) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    m_Pimpl = std::make_shared<Impl>();
    m_Pimpl->callback = std::move(callback);
    m_Pimpl->periodMs = periodMs;
    m_Pimpl->name = std::move(name);
}

PeriodicCall& PeriodicCall::operator=(PeriodicCall&& other) noexcept {
    if (this != &other) {
        Stop();
        m_Pimpl = std::move(other.m_Pimpl);
    }
    return *this;
}

PeriodicCall::~PeriodicCall() { Stop(); }

void PeriodicCall::Start() {
    if (!m_Pimpl) {
        GetLogger().LogError() << " Shared pointer is empty; PeriodicCall::Start() is dismissed.";
        return;
    }
    if (!m_Pimpl->callback) {
        GetLogger().LogError() << " Callback function is empty; PeriodicCall::Start() is dismissed for name: "
                               << m_Pimpl->name;
        return;
    }
    if (m_Pimpl->running.exchange(true)) {
        GetLogger().LogError() << " Timeout was already started before; PeriodicCall::Start() is dismissed for name: "
                               << m_Pimpl->name;
        return;
    }
    m_Pimpl->deadline.store(SteadyNowNs());
    CyclicCall(std::shared_ptr<Impl>(m_Pimpl));
}

void PeriodicCall::Stop() {
    if (EndRun()) {
        // Wait for a call in flight; a later entry of the chain sees the new generation and ends.
        std::lock_guard<std::mutex> wait(m_Pimpl->callMutex);
    }
}

void PeriodicCall::StopUnderCallbackLock() {
    if (EndRun()) {
        // Settled or not is decided under the caller's lock, which the call settles under; a
        // settled call clears the flag when it ends, without that lock. Not a lock itself, so
        // that it takes no place in the lock order after the caller's lock.
        while (m_Pimpl->settled.load()) {
            m_Pimpl->settled.wait(true);
        }
    }
}

bool PeriodicCall::EndRun() {
    if (!m_Pimpl) {
        return false;
    }
    ++m_Pimpl->generation;
    m_Pimpl->running.store(false);
    // The worker runs one entry at a time: called from any entry on it (this call's own, or
    // another timer's), nothing of this chain can be in flight, and waiting could only invert
    // the lock order with locks that entry holds.
    return t_inFlight != m_Pimpl.get() && TimedCallback::CurrentWorker() != &GetTimedCallback();
}

bool PeriodicCall::Settle() const {
    if (!m_Pimpl || t_inFlight != m_Pimpl.get()) {
        return true;
    }
    if (!m_Pimpl->running.load() || m_Pimpl->generation.load() != t_inFlightGeneration) {
        return false;
    }
    m_Pimpl->settled.store(true);
    return true;
}

void PeriodicCall::operator()() const {
    if (m_Pimpl && m_Pimpl->callback) {
        m_Pimpl->callback();
    }
}

void PeriodicCall::CallBack(Impl const& impl) {
    const auto begin = std::chrono::steady_clock::now();
    tsro::os::LockHolder const holder(impl.name.c_str());
    try {
        impl.callback();
    } catch (const std::system_error& e) {
        GetLogger().LogError() << __PRETTY_FUNCTION__
                               << " An unexpected exception A was thrown by the periodic call function! " << e.what();
    } catch (const std::exception& e) {
        GetLogger().LogError() << __PRETTY_FUNCTION__
                               << " An unexpected exception B was thrown by the periodic call function! " << e.what();
    } catch (...) {
        GetLogger().LogError()
            << __PRETTY_FUNCTION__
            << " An unexpected exception C was thrown by the periodic call function! Address of shared object is "
            << ara::log::LogHex64{reinterpret_cast<std::uintptr_t>(&impl)};
    }
    const std::int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    if (ms > 50) {
        GetLogger().LogWarn() << "The execution of the callback function: " << impl.name << " took: " << ms
                              << " ms! Address of shared object is "
                              << ara::log::LogHex64{reinterpret_cast<std::uintptr_t>(&impl)};
    }
}

void PeriodicCall::CyclicCall(std::shared_ptr<Impl>&& impl) {
    if (!impl) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    const std::uint64_t generation = impl->generation.load();
    Schedule(std::move(impl), generation);
}

// The chain carries the generation it was started with, so an entry of a chain that was stopped
// and restarted while its call ran cannot continue next to the new chain.
void PeriodicCall::Schedule(std::shared_ptr<Impl>&& impl, std::uint64_t generation) {
    const std::int64_t deadline = impl->deadline.load();
    auto expiry = [impl = std::move(impl), generation]() mutable {
        {
            std::lock_guard<std::mutex> calling(impl->callMutex);
            if (!impl->running.load() || impl->generation.load() != generation) {
                return;
            }
            t_inFlight = impl.get();
            t_inFlightGeneration = generation;
            CallBack(*impl);
            t_inFlight = nullptr;
            if (impl->settled.exchange(false)) {
                impl->settled.notify_all();
            }
        }
        if (!impl->running.load() || impl->generation.load() != generation) {
            return;
        }
        impl->deadline.fetch_add(static_cast<std::int64_t>(impl->periodMs) * 1000000);
        Schedule(std::move(impl), generation);
    };
    auto& worker = GetTimedCallback();
    std::unique_lock<std::mutex> listLock(worker.listMutex());
    worker.entries().push_front(stopWatch{std::move(expiry), deadline});
    worker.AddToHeap(std::move(listLock));
}

}  // namespace perfect_timing

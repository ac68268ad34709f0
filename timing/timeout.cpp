/*
 * Runs a callback once when its deadline passes without having been moved. Arm sets the deadline
 * and schedules a worker entry if none is running; the entry compares the deadline it was
 * scheduled for with the current one and either fires or schedules itself again. Entries share
 * ownership of the Impl, so one left over after Stop() or destruction still finds valid state and
 * ends on the generation check.
 */
#include "timing/timeout.h"

#include <exception>
#include <system_error>

namespace perfect_timing {

ara::log::Logger& Timeout::GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("TimO", "Timeout handling");
    return logger;
}

TimedCallback& Timeout::GetTimedCallback() { return TimedCallback::getGlobalInstance(); }

// An empty callback leaves m_Pimpl null: Start() and Refresh() then only log, and Stop() has
// nothing to cancel.
Timeout::Timeout(const CallFkt& callback, std::uint32_t ms) {
    if (!callback) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    m_Pimpl = std::make_shared<Impl>();
    m_Pimpl->callback = callback;
    m_Pimpl->periodMs = ms;
}

Timeout::Timeout(CallFkt&& callback, std::uint32_t ms) {
    if (!callback) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    m_Pimpl = std::make_shared<Impl>();
    m_Pimpl->callback = std::move(callback);
    m_Pimpl->periodMs = ms;
}

Timeout& Timeout::operator=(Timeout&& other) noexcept {
    if (this != &other) {
        // The old entry shares the old Impl and would still fire if the pointer were merely
        // replaced.
        Stop();
        m_Pimpl = std::move(other.m_Pimpl);
    }
    return *this;
}

Timeout::~Timeout() { Stop(); }

void Timeout::Start() { Arm(); }

void Timeout::Refresh() { Arm(); }

void Timeout::Arm() {
    if (!m_Pimpl) {
        GetLogger().LogError() << " shared pointer is empty; Timeout::Refresh() is dismissed";
        return;
    }
    if (!m_Pimpl->callback) {
        GetLogger().LogError() << " callback function is empty; Timeout::Refresh() is dismissed";
        return;
    }
    std::lock_guard<std::mutex> lock(m_Pimpl->mutex);
    // Widened before multiplying, as a 32-bit product would wrap above 4294 ms.
    m_Pimpl->deadline.store(SteadyNowNs() + static_cast<std::int64_t>(m_Pimpl->periodMs) * 1000000);
    if (!m_Pimpl->running) {
        m_Pimpl->running = true;
        CyclicCall(sharedPimpl(m_Pimpl));
    }
}

void Timeout::Stop() {
    GetLogger().LogInfo() << __PRETTY_FUNCTION__;
    if (!m_Pimpl) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Pimpl->mutex);
    m_Pimpl->running = false;
    // The entry stays in the worker's list until its old deadline; the new generation makes it
    // return there without calling back, even if the timeout was started again.
    ++m_Pimpl->generation;
}

void Timeout::operator()() const {
    if (m_Pimpl && m_Pimpl->callback) {
        m_Pimpl->callback();
    }
}

void Timeout::CallBack(Impl const& impl) {
    try {
        impl.callback();
    } catch (const std::system_error& e) {
        GetLogger().LogError() << __PRETTY_FUNCTION__
                               << " An unexpected exception A was thrown by the timeout function! " << e.what();
    } catch (const std::exception& e) {
        GetLogger().LogError() << __PRETTY_FUNCTION__
                               << " An unexpected exception B was thrown by the timeout function! " << e.what();
    } catch (...) {
        GetLogger().LogError()
            << __PRETTY_FUNCTION__
            << " An unexpected exception C was thrown by the timeout function! Address of shared object is "
            << ara::log::LogHex64{reinterpret_cast<std::uintptr_t>(&impl)};
    }
}

// Called with the Impl's mutex held (from Arm or from the expiry).
void Timeout::CyclicCall(sharedPimpl&& impl) {
    if (!impl) {
        GetLogger().LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    const std::int64_t deadline = impl->deadline.load();
    const std::uint64_t generation = impl->generation;
    auto expiry = [impl, deadline, generation]() mutable {
        std::lock_guard<std::mutex> lock(impl->mutex);
        if (impl->generation != generation) {
            return;  // stopped (and possibly started again) since this entry was scheduled
        }
        // With a 100 ms period armed at 0 and refreshed at 60, the entry due at 100 finds 160 and
        // schedules itself for 160, where the values match and it fires.
        if (impl->deadline.load() == deadline) {
            impl->running = false;
            // Runs with the mutex held, so the callback must not call Start() or Refresh() on this
            // timeout either.
            CallBack(*impl);
            ++impl->generation;
        } else {
            CyclicCall(sharedPimpl(impl));  // refreshed since: follow the moved deadline
        }
    };
    auto& worker = GetTimedCallback();
    // Taken after the Impl's mutex; the worker releases the list mutex before running an entry, so
    // the two are not locked in the opposite order.
    std::unique_lock<std::mutex> listLock(worker.listMutex());
    worker.entries().push_front(stopWatch{std::move(expiry), deadline});
    worker.AddToHeap(std::move(listLock));
}

}  // namespace perfect_timing

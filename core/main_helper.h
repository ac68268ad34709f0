// What serves main: the signal handler, the stop flag and the logging unique pointers.
#ifndef TSRO_CORE_MAIN_HELPER_H
#define TSRO_CORE_MAIN_HELPER_H

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "ara/log/logging.h"

namespace main_helper {

// Set once by the signal handler, read by the main loop before every pass.
extern std::atomic<bool> g_shutdownRequested;
// The number of the last signal received, 0 while none; the main thread logs it.
extern std::atomic<int> g_receivedSignal;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

// For SIGTERM and SIGINT: records the signal, requests the stop and restores the default action,
// so a second signal ends the process at once. Async-signal-safe.
void sig_handler(int sig);

// Deleter that logs "preparing delete of " and "successfully deleted " around the deletion.
template <typename T, typename TLogger>
class VerboseDeleter {
public:
    VerboseDeleter(TLogger& logger, std::string name) : m_Logger(&logger), m_Name(std::move(name)) {}
    void operator()(T* object) const {
        m_Logger->LogInfo() << "preparing delete of " << m_Name;
        delete object;
        m_Logger->LogInfo() << "successfully deleted " << m_Name;
    }

private:
    TLogger* m_Logger;
    std::string m_Name;
};

template <typename T, typename TLogger = ara::log::Logger>
using VerboseUniquePtr = std::unique_ptr<T, VerboseDeleter<T, TLogger>>;

template <typename T, typename TLogger, typename... TArgs>
VerboseUniquePtr<T, TLogger> genVerboseUniquePtr(TLogger& logger, std::string name, TArgs&&... args) {
    return VerboseUniquePtr<T, TLogger>(new T(std::forward<TArgs>(args)...),
                                        VerboseDeleter<T, TLogger>(logger, std::move(name)));
}

}  // namespace main_helper

#endif  // TSRO_CORE_MAIN_HELPER_H

/*
 * Records a signal's number before raising the stop flag, so whoever sees the stop finds the
 * number.
 */
#include "core/main_helper.h"

#include <csignal>

namespace main_helper {

std::atomic<bool> g_shutdownRequested{false};
std::atomic<int> g_receivedSignal{0};

void sig_handler(int sig) {
    g_receivedSignal.store(sig);
    if (sig == SIGTERM || sig == SIGINT) {
        g_shutdownRequested.store(true);
    }
    std::signal(sig, SIG_DFL);
}

}  // namespace main_helper

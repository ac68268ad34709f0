// Waiting in tests for what another thread or process does: the one polling helper.
#ifndef TSRO_TESTS_COMMON_POLLING_H
#define TSRO_TESTS_COMMON_POLLING_H

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace test_common {

// Polls `condition` until it holds (true) or `limit` has passed (false); the default is generous
// for a loaded 2-core machine. The pause between polls grows from 1 ms to 10 ms, so that a quick
// result is seen at once and a slow one costs little.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::milliseconds pause(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_POLLING_H

// Helpers shared by the timing tests: a clock in milliseconds and waiting for a condition.
#ifndef TSRO_TESTS_TIMING_TIMING_TEST_SUPPORT_H
#define TSRO_TESTS_TIMING_TIMING_TEST_SUPPORT_H

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/polling.h"
#include "timing/timed_callback.h"

namespace timing_test {

// One way for a callback to throw, and the text the log must show for it.
struct Thrown {
    const char* name;
    std::function<void()> thrower;
    std::string text;
};

// The three kinds a timing callback can throw, with the texts logged for a callback of `function`
// ("periodic call", "timeout").
inline std::vector<Thrown> ThrownKinds(const std::string& function) {
    const std::string head = " An unexpected exception ";
    const std::string tail = " was thrown by the " + function + " function! ";
    return {Thrown{"system_error", [] { throw std::system_error(std::make_error_code(std::errc::io_error)); },
                   head + "A" + tail},
            Thrown{"std_exception", [] { throw std::runtime_error("bad"); }, head + "B" + tail + " bad"},
            Thrown{"other", [] { throw 42; }, head + "C" + tail + "Address of shared object is  0x"}};
}

inline std::string ThrownName(const ::testing::TestParamInfo<Thrown>& param) { return param.param.name; }

inline double NowMs() { return static_cast<double>(perfect_timing::SteadyNowNs()) / 1e6; }

using test_common::Eventually;

inline void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Lets inert entries of earlier tests run out, so that counts of pending entries mean something.
inline bool WorkerIdle(int limitMs = 3000) {
    return Eventually([] { return perfect_timing::TimedCallback::getGlobalInstance().PendingCount() == 0; },
                      std::chrono::milliseconds(limitMs));
}

}  // namespace timing_test

#endif  // TSRO_TESTS_TIMING_TIMING_TEST_SUPPORT_H

// Helpers shared by the monitoring tests.
#ifndef TSRO_TESTS_MONITORING_TEST_SUPPORT_H
#define TSRO_TESTS_MONITORING_TEST_SUPPORT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "tests/common/polling.h"

namespace monitoring_test {

using test_common::Eventually;

// The texts of one context that start with `prefix`.
inline std::vector<std::string> TextsStartingWith(const ara::log::testing::LogCapture& capture,
                                                  std::string_view context, std::string_view prefix) {
    std::vector<std::string> found;
    for (const std::string& text : capture.Texts(context)) {
        if (text.starts_with(prefix)) {
            found.push_back(text);
        }
    }
    return found;
}

// Whole-text match where each '@' in `pattern` stands for one or more decimal digits (the tests
// avoid <regex>, which GCC 12 does not compile warning-free under the address sanitizer).
inline bool MatchesWithNumbers(std::string_view text, std::string_view pattern) {
    std::size_t t = 0;
    for (const char p : pattern) {
        if (p == '@') {
            const std::size_t begin = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') {
                ++t;
            }
            if (t == begin) {
                return false;
            }
        } else if (t < text.size() && text[t] == p) {
            ++t;
        } else {
            return false;
        }
    }
    return t == text.size();
}

}  // namespace monitoring_test

#endif  // TSRO_TESTS_MONITORING_TEST_SUPPORT_H

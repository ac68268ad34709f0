// Test seam of the logging stand-in: captures finished lines while in scope and can lift every
// context's level, so that debug and verbose lines become visible to a test.
#ifndef TSRO_PLATFORM_ARA_LOG_TESTING_H
#define TSRO_PLATFORM_ARA_LOG_TESTING_H

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ara/log/logging.h"

namespace ara::log::testing {

class LogCapture final {
public:
    // Lines of every context at or below `level` are captured; with `quiet`, nothing goes to stderr.
    // With `budgeted`, only what the contexts' budgets let through to stderr (ara/log/line_budget.h).
    explicit LogCapture(LogLevel level = LogLevel::kVerbose, bool quiet = true, bool budgeted = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Full lines, including time stamp, ids and level.
    std::vector<std::string> Lines() const;
    // The text part of the lines of one context (empty id: all contexts), in order.
    std::vector<std::string> Texts(std::string_view contextId = {}) const;
    // Number of lines whose text contains `fragment` (optionally of one context).
    std::size_t Count(std::string_view fragment, std::string_view contextId = {}) const;
    bool Contains(std::string_view fragment, std::string_view contextId = {}) const {
        return Count(fragment, contextId) > 0;
    }
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Lines;  // guarded by m_Mutex
};

// The text part of a rendered line: what follows the level word.
std::string_view TextOf(std::string_view line) noexcept;
// The context id of a rendered line.
std::string_view ContextOf(std::string_view line) noexcept;

}  // namespace ara::log::testing

#endif  // TSRO_PLATFORM_ARA_LOG_TESTING_H

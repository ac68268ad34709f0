// Internal hooks of the logging stand-in, used by its test seam only.
#ifndef TSRO_PLATFORM_ARA_LOG_SINK_H
#define TSRO_PLATFORM_ARA_LOG_SINK_H

#include "ara/log/line_budget.h"
#include "ara/log/logging.h"

namespace ara::log::detail {

// A budgeted sink sees what stderr sees; the others every line.
void AddSink(LineSink sink, bool quiet, bool budgeted = false);
void ClearSinks();
// What the process does at exit (after InitLogging): each context's count of dropped lines that no
// line has carried yet, in the budget's warn line.
void ReportPendingDrops() noexcept;
void SetLevelOverride(LogLevel level) noexcept;
void ClearLevelOverride() noexcept;
// Time stamps and budgets from `now` instead of the steady clock (null: the steady clock again).
void SetClock(LineBudget::Clock::time_point (*now)()) noexcept;

}  // namespace ara::log::detail

#endif  // TSRO_PLATFORM_ARA_LOG_SINK_H

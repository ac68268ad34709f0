// Internal hooks of the logging stand-in, used by its test seam only.
#ifndef TSRO_PLATFORM_ARA_LOG_SINK_H
#define TSRO_PLATFORM_ARA_LOG_SINK_H

#include "ara/log/logging.h"

namespace ara::log::detail {

void AddSink(LineSink sink, bool quiet);
void ClearSinks();
void SetLevelOverride(LogLevel level) noexcept;
void ClearLevelOverride() noexcept;

}  // namespace ara::log::detail

#endif  // TSRO_PLATFORM_ARA_LOG_SINK_H

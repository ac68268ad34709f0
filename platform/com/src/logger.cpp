/*
 * Writes text to ara::log, through a target that holds a logger of its own and through three
 * accessor functions that each create their logger on the first call and hand out the same one
 * afterwards.
 */
#include "rk/com/log/logger.h"

namespace rk::com::log {
namespace target {

bool Dlt::is_log_enabled(ara::log::LogLevel level) const noexcept { return m_Logger->IsLogEnabled(level); }

void Dlt::trace_impl(const std::string& text, ara::log::LogLevel level) {
    if (text.empty()) {
        return;
    }
    switch (level) {
        case ara::log::LogLevel::kFatal:
        case ara::log::LogLevel::kError:
        case ara::log::LogLevel::kWarn:
        case ara::log::LogLevel::kInfo:
        case ara::log::LogLevel::kVerbose:
            break;
        default:
            // A level outside the five above, a stray cast value included, goes out as debug, so
            // the text is still handed to the logger.
            level = ara::log::LogLevel::kDebug;
            break;
    }
    m_Logger->WithLevel(level) << text;
}

}  // namespace target

// The loggers are never destroyed: pool threads may log while statics end at exit.
ara::log::Logger& runtime_logger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("RCOM", "Communication runtime");
    return logger;
}

}  // namespace rk::com::log

namespace rk::com::cpp_binding {
log::Generic_logger& logger() {
    // Only the pointer is static, so no destructor runs for the logger at exit.
    static auto* logger = new log::Generic_logger(ara::log::CreateLogger("CBND", "ara::com C++ binding"));
    return *logger;
}
}  // namespace rk::com::cpp_binding

namespace ara::com {
rk::com::log::Generic_logger& logger() {
    static auto* logger = new rk::com::log::Generic_logger(ara::log::CreateLogger("ACOM", "ara::com"));
    return *logger;
}
}  // namespace ara::com

// Loggers of the communication runtime. Their trace target writes one text per record through
// ara::log; the binding builds the texts (JSON trace records).
#ifndef TSRO_PLATFORM_RK_COM_LOG_LOGGER_H
#define TSRO_PLATFORM_RK_COM_LOG_LOGGER_H

#include <memory>
#include <string>

#include "ara/log/logging.h"

namespace rk::com::log {
namespace target {

class Dlt {
public:
    explicit Dlt(ara::log::Logger& logger) noexcept : m_Logger(&logger) {}
    virtual ~Dlt() = default;
    Dlt(const Dlt&) = delete;
    Dlt& operator=(const Dlt&) = delete;

    virtual bool is_log_enabled(ara::log::LogLevel level) const noexcept;
    // Writes one record as one line. An empty text writes nothing; a level outside fatal..info
    // and verbose is written as debug.
    virtual void trace_impl(const std::string& text, ara::log::LogLevel level);

    ara::log::Logger& logger() const noexcept { return *m_Logger; }

private:
    ara::log::Logger* m_Logger;
};

}  // namespace target

class Generic_logger {
public:
    explicit Generic_logger(ara::log::Logger& logger)
        : m_Target(std::make_unique<target::Dlt>(logger)), m_Logger(&logger) {}
    target::Dlt& get_target() const noexcept { return *m_Target; }
    ara::log::Logger& get_logger() const noexcept { return *m_Logger; }

private:
    std::unique_ptr<target::Dlt> m_Target;
    ara::log::Logger* m_Logger;
};

// The runtime's own diagnostics (pool threads, transports): context "RCOM".
ara::log::Logger& runtime_logger();

}  // namespace rk::com::log

namespace rk::com::cpp_binding {
// The binding logger (context "CBND"); also the logger of every provided port.
log::Generic_logger& logger();
}  // namespace rk::com::cpp_binding

namespace ara::com {
// The ara::com logger (context "ACOM").
rk::com::log::Generic_logger& logger();
}  // namespace ara::com

#endif  // TSRO_PLATFORM_RK_COM_LOG_LOGGER_H

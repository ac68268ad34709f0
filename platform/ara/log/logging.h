// Stand-in for the platform logging: contexts, levels and log streams with DLT-style rendering.
// Each argument is rendered on its own and joined by one space; a message becomes one line on
// stderr when its LogStream ends:  <steady s.us> <app id> <context id> <level> <text>
#ifndef TSRO_PLATFORM_ARA_LOG_LOGGING_H
#define TSRO_PLATFORM_ARA_LOG_LOGGING_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ara::log {

enum class LogLevel : std::uint8_t {
    kOff = 0,
    kFatal = 1,
    kError = 2,
    kWarn = 3,
    kInfo = 4,
    kDebug = 5,
    kVerbose = 6,
};

enum class LogMode : std::uint8_t {
    kRemote = 0x01,
    kFile = 0x02,
    kConsole = 0x04,
};

// A 64-bit value rendered as "0x" followed by 16 hex digits.
struct LogHex64 {
    std::uint64_t value;
};
constexpr LogHex64 HexFormat(std::uint64_t value) noexcept { return LogHex64{value}; }

// A raw buffer rendered as hex bytes separated by one space.
struct LogRawBuffer {
    const void* buffer;
    std::uint32_t size;
};
inline LogRawBuffer MakeLogRawBuffer(const void* buffer, std::uint32_t size) noexcept {
    return LogRawBuffer{buffer, size};
}

class Logger;

namespace detail {
struct LevelAccess;

// The text of an enabled message and where it goes; out of line, so that a stream is one pointer.
struct Message;
Message* BeginMessage(const Logger& logger, LogLevel level) noexcept;  // null if none can be had
void EndMessage(Message* message) noexcept;                            // writes the line
void FlushMessage(Message* message) noexcept;
void Render(Message* message, bool value) noexcept;
void Render(Message* message, std::uint8_t value) noexcept;
void Render(Message* message, std::uint16_t value) noexcept;
void Render(Message* message, std::uint32_t value) noexcept;
void Render(Message* message, unsigned long value) noexcept;
void Render(Message* message, unsigned long long value) noexcept;
void Render(Message* message, std::int8_t value) noexcept;
void Render(Message* message, std::int16_t value) noexcept;
void Render(Message* message, std::int32_t value) noexcept;
void Render(Message* message, long value) noexcept;
void Render(Message* message, long long value) noexcept;
void Render(Message* message, float value) noexcept;
void Render(Message* message, double value) noexcept;
void Render(Message* message, char value) noexcept;
void Render(Message* message, const char* value) noexcept;
void Render(Message* message, std::string_view value) noexcept;
void Render(Message* message, LogHex64 value) noexcept;
void Render(Message* message, LogRawBuffer value) noexcept;
}  // namespace detail

// A message of one level, written as one line when the stream ends. Whether the level is enabled
// is decided once, when the stream is made. A disabled stream is a null pointer that every
// operation tests inline: it builds nothing and calls nothing, so that a disabled per-PDU line
// costs only the level check.
class LogStream final {
public:
    LogStream(const Logger& logger, LogLevel level) noexcept;
    ~LogStream() {
        if (m_Message != nullptr) {
            detail::EndMessage(m_Message);
        }
    }
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    LogStream(LogStream&& other) noexcept : m_Message(std::exchange(other.m_Message, nullptr)) {}
    LogStream& operator=(LogStream&&) = delete;

    // Writes what was collected as one line and starts a new message at the same level.
    void Flush() noexcept {
        if (m_Message != nullptr) {
            detail::FlushMessage(m_Message);
        }
    }

    LogStream& operator<<(bool value) noexcept { return Put(value); }
    LogStream& operator<<(std::uint8_t value) noexcept { return Put(value); }
    LogStream& operator<<(std::uint16_t value) noexcept { return Put(value); }
    LogStream& operator<<(std::uint32_t value) noexcept { return Put(value); }
    LogStream& operator<<(unsigned long value) noexcept { return Put(value); }
    LogStream& operator<<(unsigned long long value) noexcept { return Put(value); }
    LogStream& operator<<(std::int8_t value) noexcept { return Put(value); }
    LogStream& operator<<(std::int16_t value) noexcept { return Put(value); }
    LogStream& operator<<(std::int32_t value) noexcept { return Put(value); }
    LogStream& operator<<(long value) noexcept { return Put(value); }
    LogStream& operator<<(long long value) noexcept { return Put(value); }
    LogStream& operator<<(float value) noexcept { return Put(value); }
    LogStream& operator<<(double value) noexcept { return Put(value); }
    LogStream& operator<<(char value) noexcept { return Put(value); }
    LogStream& operator<<(const char* value) noexcept { return Put(value); }
    LogStream& operator<<(std::string_view value) noexcept { return Put(value); }
    LogStream& operator<<(const std::string& value) noexcept { return Put(std::string_view(value)); }
    LogStream& operator<<(LogHex64 value) noexcept { return Put(value); }
    LogStream& operator<<(LogRawBuffer value) noexcept { return Put(value); }

private:
    template <typename T>
    LogStream& Put(T value) noexcept {
        if (m_Message != nullptr) {
            detail::Render(m_Message, value);
        }
        return *this;
    }

    detail::Message* m_Message;
};

class Logger final {
public:
    Logger(std::string contextId, std::string description, LogLevel level);
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    LogStream LogFatal() const noexcept { return WithLevel(LogLevel::kFatal); }
    LogStream LogError() const noexcept { return WithLevel(LogLevel::kError); }
    LogStream LogWarn() const noexcept { return WithLevel(LogLevel::kWarn); }
    LogStream LogInfo() const noexcept { return WithLevel(LogLevel::kInfo); }
    LogStream LogDebug() const noexcept { return WithLevel(LogLevel::kDebug); }
    LogStream LogVerbose() const noexcept { return WithLevel(LogLevel::kVerbose); }
    LogStream WithLevel(LogLevel level) const noexcept { return LogStream(*this, level); }

    bool IsLogEnabled(LogLevel level) const noexcept {
        return level != LogLevel::kOff &&
               static_cast<std::uint8_t>(level) <=
                   std::atomic_ref<const std::uint8_t>(m_Threshold).load(std::memory_order_relaxed);
    }
    void SetLogLevel(LogLevel level) noexcept;
    LogLevel GetLogLevel() const noexcept;

    const std::string& ContextId() const noexcept { return m_ContextId; }
    const std::string& Description() const noexcept { return m_Description; }

private:
    std::string m_ContextId;
    std::string m_Description;
    friend struct detail::LevelAccess;
    // Atomic access through std::atomic_ref: levels may change from tests. m_Threshold is the
    // level in force, the context's own or the test capture's override, so that a check is one
    // comparison; it changes under the registry's mutex.
    std::uint8_t m_Level;
    std::uint8_t m_Threshold;
};

inline LogStream::LogStream(const Logger& logger, LogLevel level) noexcept
    : m_Message(logger.IsLogEnabled(level) ? detail::BeginMessage(logger, level) : nullptr) {}

// Once, before any logger is created. Later calls are ignored.
void InitLogging(std::string appId, std::string appDescription, LogLevel appDefaultLevel, LogMode mode,
                 std::string directoryPath = "");

// The logger of a context; created on the first call for its id and valid for the process's life.
Logger& CreateLogger(std::string_view contextId, std::string_view description);
Logger& CreateLogger(std::string_view contextId, std::string_view description, LogLevel level);

// The default context of the application ("DFLT").
LogStream LogFatal() noexcept;
LogStream LogError() noexcept;
LogStream LogWarn() noexcept;
LogStream LogInfo() noexcept;
LogStream LogDebug() noexcept;
LogStream LogVerbose() noexcept;

// Where finished lines go besides stderr; for tests (see ara/log/testing.h).
using LineSink = std::function<void(const std::string& line)>;

}  // namespace ara::log

#endif  // TSRO_PLATFORM_ARA_LOG_LOGGING_H

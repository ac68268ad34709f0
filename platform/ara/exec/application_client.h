// Stand-in for execution management's application client: state reports are logged and kept.
#ifndef TSRO_PLATFORM_ARA_EXEC_APPLICATION_CLIENT_H
#define TSRO_PLATFORM_ARA_EXEC_APPLICATION_CLIENT_H

#include <cstdint>
#include <mutex>
#include <optional>

namespace ara::exec {

enum class ApplicationState : std::uint8_t {
    kRunning = 0,
    kTerminating = 1,
};

class ApplicationClient final {
public:
    ApplicationClient() noexcept = default;
    ApplicationClient(const ApplicationClient&) = delete;
    ApplicationClient& operator=(const ApplicationClient&) = delete;

    void ReportApplicationState(ApplicationState state);

    // The last state reported through this client, if any.
    std::optional<ApplicationState> LastReportedState() const;

private:
    mutable std::mutex m_Mutex;
    std::optional<ApplicationState> m_LastState;  // guarded by m_Mutex
};

}  // namespace ara::exec

#endif  // TSRO_PLATFORM_ARA_EXEC_APPLICATION_CLIENT_H

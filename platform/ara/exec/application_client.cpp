/*
 * Keeps the latest reported application state behind a mutex and logs each report.
 */
#include "ara/exec/application_client.h"

#include "ara/log/logging.h"

namespace ara::exec {

namespace {
ara::log::Logger& GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("EXEC", "execution client");
    return logger;
}
}  // namespace

void ApplicationClient::ReportApplicationState(ApplicationState state) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LastState = state;
    }
    // Logged after the lock is released, so a slow log call does not hold up LastReportedState.
    GetLogger().LogInfo() << "ReportApplicationState:"
                          << (state == ApplicationState::kRunning ? "kRunning" : "kTerminating");
}

std::optional<ApplicationState> ApplicationClient::LastReportedState() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Empty until the first report; the copy is made under the lock.
    return m_LastState;
}

}  // namespace ara::exec

/*
 * Logs each new client and each reported checkpoint through one logger, created on first use and
 * shared by both.
 */
#include "ara/phm/phm.h"

#include "ara/log/logging.h"

namespace ara::phm {

namespace {
ara::log::Logger& GetLogger() {
    static ara::log::Logger& logger = ara::log::CreateLogger("PHM", "health client");
    return logger;
}
}  // namespace

Phm_client::Phm_client(std::string installationName) : m_InstallationName(std::move(installationName)) {
    GetLogger().LogInfo() << "Phm_client created for" << m_InstallationName;
}

void SupervisionEntity::CheckpointReached(std::uint16_t supervision, std::uint16_t checkpoint) noexcept {
    // fetch_add returns the old value, so adding 1 numbers this call: the first logs 1, and
    // concurrent calls get different numbers.
    const std::uint64_t count = m_Count.fetch_add(1) + 1;
    GetLogger().LogVerbose() << "CheckpointReached" << m_Client.InstallationName() << supervision << checkpoint
                             << "count" << count;
}

}  // namespace ara::phm

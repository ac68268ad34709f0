/*
 * Starts and stops the sampling of one PDU and brings a service's server up and down in a fixed
 * order. A SampledPdu creates its periodic call once and reuses it over later stops and starts. It
 * has two ways to stop: a full wait for destruction, and a limited one for a timeout that already
 * holds the stack mutex. A pass asks Settle whether its run still counts before it changes
 * anything.
 */
#include "services/rest/service_lifecycle.h"

#include <utility>

namespace teka::server::lifecycle {

SampledPdu::SampledPdu(std::function<void()> pass, std::uint32_t periodMs, std::string name)
    : m_Pass(std::move(pass)), m_PeriodMs(periodMs), m_Name(std::move(name)) {}

SampledPdu::~SampledPdu() { Stop(); }

bool SampledPdu::Start() {
    if (m_Running) return false;
    if (!m_Call) m_Call = std::make_unique<perfect_timing::PeriodicCall>(m_Pass, m_PeriodMs, m_Name);
    // The flag follows the call, so if Start throws, m_Running stays false and a later reception
    // can try again.
    m_Call->Start();
    m_Running = true;
    return true;
}

bool SampledPdu::Stop() {
    // Stopping a stopped call is harmless, and waiting here is what makes the destructor safe.
    if (m_Call) m_Call->Stop();
    // The flag decides only the result, not whether to wait. After a timeout it is already false,
    // yet the destructor still has to wait for a pass that StopUnderStackMutex left behind.
    const bool wasRunning = m_Running;
    m_Running = false;
    return wasRunning;
}

bool SampledPdu::StopUnderStackMutex() {
    // A full Stop here could deadlock: the caller holds the stack mutex for which an unsettled
    // pass may be waiting.
    if (m_Call) m_Call->StopUnderCallbackLock();
    return std::exchange(m_Running, false);
}

bool SampledPdu::Settle() const { return !m_Call || m_Call->Settle(); }

void OfferTekaService(ara::log::Logger& logger, const char* signature, teka::Server& server,
                      teka::ServerService& serviceNode, const std::string& version,
                      monitoring_framework::MonitoringFramework& monitoring, const std::string& name) {
    logger.LogVerbose() << "Entry point:" << signature;
    // Version and registration precede the start, so the server does not take requests without its
    // version. If Start throws, the service is never reported as offered.
    serviceNode.AddVersion(version);
    monitoring.registerService(name);
    server.Start(false);
    monitoring.updateServiceOffered(name);
    logger.LogInfo() << "TeKa service successfully offered";
    logger.LogVerbose() << "End point:" << signature;
}

void WithdrawTekaService(ara::log::Logger& logger, const char* signature, teka::Server* server,
                         monitoring_framework::MonitoringFramework& monitoring, const std::string& name,
                         const std::function<void()>& stopPasses) {
    logger.LogVerbose() << "Entry point:" << signature;
    // Passes first: they add elements to the server and must not outlive it.
    if (stopPasses) stopPasses();
    // A null server is skipped, but the destruction is still reported to the monitoring.
    if (server) server->Stop(true);
    monitoring.updateServiceDestroyed(name);
    logger.LogInfo() << "TeKa service successfully stopped";
    logger.LogVerbose() << "End point:" << signature;
}

void ReportPduProcessingTime(monitoring_framework::MonitoringFramework& monitoring,
                             std::chrono::steady_clock::time_point start) {
    monitoring.updatePDUProcessingTime(monitoring_framework::WholeMsSince(start));
}

}  // namespace teka::server::lifecycle

#include "services/rest/sampled_mapping.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "classic_stack/Rte_Adaption.h"

namespace teka::server::mapping {

SampledFrame::SampledFrame(ara::log::Logger& logger, monitoring_framework::MonitoringFramework& monitoring,
                           std::function<void()> initObjects)
    : ServiceFrame(logger, monitoring, std::move(initObjects)) {}

SampledFrame::~SampledFrame() { StopSampling(); }

void SampledFrame::Pdu(PduIdType id, const char* busName, std::uint32_t periodMs) {
    const std::size_t index = m_Sampling.size();
    AddPdu(id, busName);
    m_Sampling.push_back(std::make_unique<lifecycle::SampledPdu>(
        [this, index] { Pass(index); }, periodMs, std::string("OnPduReceived() AsrAbstraction::") + busName));
}

void SampledFrame::OnPduReceived(PduIdType id, bool timeout, const char* signature) {
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::size_t> pdu = IndexOf(id);
    if (!timeout) {
        m_Logger.LogVerbose() << signature;
        if (!m_Initialized) m_InitObjects();
        if (pdu && m_Sampling[*pdu]->Start()) {
            SetTimedOut(*pdu, false);
        } else {
            m_Logger.LogDebug() << lifecycle::kOtherPdu;
        }
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (!pdu || !m_Sampling[*pdu]->IsRunning()) {
        m_Logger.LogDebug() << lifecycle::kOtherPdu;
    } else {
        m_Logger.LogInfo() << "Inside Timeout for " + BusName(*pdu);
        m_Sampling[*pdu]->StopUnderStackMutex();
        TimeOut(*pdu);
    }
    lifecycle::ReportPduProcessingTime(m_Monitoring, start);
}

void SampledFrame::StopSampling() {
    for (const auto& sampling : m_Sampling) sampling->Stop();
}

// An element that initObjects could not create is skipped.
void SampledFrame::Pass(std::size_t pdu) {
    Update update(*this, pdu);
    {
        asr::StackLock const lock;
        // A pass that waited here while the PDU timed out leaves the removal as it is, and one of
        // a run started again since leaves it to the new run's first pass.
        if (!m_Sampling[pdu]->Settle()) return;
        update.Convert(m_Logger);
    }
    update.Publish(m_Logger);
}

}  // namespace teka::server::mapping

/*
 * Handles one reception or timeout of a PDU. A reception makes sure that the elements exist, then
 * converts and publishes the PDU's rows; a timeout reaches TimeOut once the service is initialized
 * and the PDU is one of its own.
 */
#include "services/rest/direct_mapping.h"

#include <chrono>
#include <optional>

#include "services/rest/service_lifecycle.h"

namespace teka::server::mapping {

void DirectFrame::OnPduReceived(PduIdType id, bool timeout, const char* signature) {
    const auto start = std::chrono::steady_clock::now();
    // An unknown id does not end the call: its reception still runs the creation step below.
    const std::optional<std::size_t> pdu = IndexOf(id);
    if (!timeout) {
        m_Logger.LogVerbose() << signature;
        // An element that a failed initObjects left out is made by the next reception; until
        // then both paths skip it.
        if (!m_Initialized || !AllCreated()) m_InitObjects();
        if (pdu) {
            Update update(*this, *pdu);
            update.Convert(m_Logger);
            update.Publish(m_Logger);
            // Cleared last, so an exception from Convert or Publish leaves the flag as it was.
            SetTimedOut(*pdu, false);
        } else {
            m_Logger.LogDebug() << lifecycle::kOtherPdu;
        }
    } else if (!m_Initialized) {
        m_Logger.LogDebug() << "Timeout is not false but service is not initialized";
    } else if (!pdu) {
        m_Logger.LogDebug() << lifecycle::kOtherPdu;
    } else {
        m_Logger.LogInfo() << "Inside Timeout for " + BusName(*pdu);
        TimeOut(*pdu);
    }
    lifecycle::ReportPduProcessingTime(m_Monitoring, start);
}

}  // namespace teka::server::mapping

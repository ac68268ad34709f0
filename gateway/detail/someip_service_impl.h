// Body of SomeIpService (included at the end of gateway/someip_service.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_SERVICE_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_SERVICE_IMPL_H

#include <exception>

#include "ox/com/runtime/types.h"
#include "rk/com/exceptions.h"

// Runs one service: it holds the skeleton, offers it and routes received PDUs to the field vectors
// that depend on them. The constructor asks each field vector for its PDUs, files it under each of
// them, gives it its initial value and only then offers the service. OnPduReceived uses that index
// to pick the fields to update, and GetRxPdus returns its keys. The destructor withdraws the offer
// and reports the service as destroyed.
template <typename TServ>
SomeIpService<TServ>::SomeIpService(const std::string& name, FieldList& fields)
    : m_Skeleton(ox::com::runtime::Instance_id(name), 1),
      m_Name(name),
      m_Monitoring(&monitoring_framework::MonitoringFramework::getInstance()) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    m_Monitoring->registerService(m_Name);
    for (const auto& fieldVec : fields) {
        // Null entries are dropped here, which is why OnPduReceived can dereference the indexed
        // pointers without a test.
        if (!fieldVec) {
            continue;
        }
        const auto pdus = fieldVec->GetRxPdus();
        if (pdus.empty()) {
            m_FieldVecsWithoutPdu.push_back(fieldVec);
        }
        for (const PduIdType pdu : pdus) {
            // A field fed by two PDUs is entered twice, so the arrival of either one updates it.
            m_PduFieldVecs[pdu].push_back(fieldVec);
        }
        // Every field holds a value, the empty vector, before the offer checks run.
        fieldVec->UpdateFieldVec(m_Skeleton, 0, gateway::field_flags::kClear, gateway::field_flags::kNoTimeout);
    }
    // A failed offer is logged and not passed on: the object exists without being offered, and the
    // monitoring is told of an offer only after OfferService returned.
    try {
        m_Skeleton.OfferService();
        PduReceiver::m_Logger->LogInfo() << "SomeIpService" << m_Name << "successfully offered!";
        m_Monitoring->updateServiceOffered(m_Name);
    } catch (const rk::com::Illegal_state_exception& e) {
        PduReceiver::m_Logger->LogError() << "SomeIpService" << m_Name << ": Exception: " << e.what();
    } catch (...) {
        PduReceiver::m_Logger->LogError() << "SomeIpService" << m_Name << "Unknown expection.";  // fixed text
    }
}

template <typename TServ>
SomeIpService<TServ>::~SomeIpService() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
    // A destructor is noexcept by default, so an exception escaping from here would end the
    // process. StopOfferService is called even when the offer had failed.
    try {
        m_Skeleton.StopOfferService();
    } catch (const std::exception& e) {
        PduReceiver::m_Logger->LogError() << "SomeIpService" << m_Name << ": Exception: " << e.what();
    } catch (...) {
        PduReceiver::m_Logger->LogError() << "SomeIpService" << m_Name << "Unknown expection.";  // fixed text
    }
    m_Monitoring->updateServiceDestroyed(m_Name);
}

template <typename TServ>
std::unordered_set<PduIdType> SomeIpService<TServ>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::unordered_set<PduIdType> pdus;
    for (const auto& entry : m_PduFieldVecs) {
        pdus.insert(entry.first);
    }
    return pdus;
}

template <typename TServ>
void SomeIpService<TServ>::OnPduReceived(PduIdType pdu, bool timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto found = m_PduFieldVecs.find(pdu);
    if (found == m_PduFieldVecs.end()) {
        PduReceiver::m_Logger->LogError() << "Service has no map entry for PDU: " << static_cast<std::uint16_t>(pdu);
        return;
    }
    for (const auto& fieldVec : found->second) {
        fieldVec->UpdateFieldVec(m_Skeleton, pdu, gateway::field_flags::kWhenChanged, timeout);
    }
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_SERVICE_IMPL_H

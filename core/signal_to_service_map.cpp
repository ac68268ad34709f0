/*
 * Routes each PDU the classic stack delivers to the receivers registered for its id. The roster's
 * builders get the map during construction and register through AddServiceToMap, which creates one
 * timeout_handling::Pdu per id on first use. Receptions then enter at the C callout, pass through
 * m_Me and look the id up without changing the table.
 */
#include "core/signal_to_service_map.h"

#include <chrono>
#include <tuple>

#include "classic_stack/Com_Callout.h"
#include "monitoring/monitoring_framework.h"

ara::log::Logger* PduReceiver::m_Logger = nullptr;
SignalToServiceMap* SignalToServiceMap::m_Me = nullptr;

SignalToServiceMap::SignalToServiceMap(const SomeIpRoster& roster)
    : m_Logger(ara::log::CreateLogger("S2SM", "Signal to service map")) {
    // Set before the builders run, so receivers they create find the shared logger in place.
    PduReceiver::m_Logger = &ara::log::CreateLogger("S2S", "Signal to service");
    m_Logger.LogInfo() << "Setting up communication map";
    roster.services(*this);
    m_Logger.LogInfo() << "All SOME/IP services offered";
    roster.clients(*this);
    m_Logger.LogInfo() << "All SOME/IP services and clients are offered";
    m_Me = this;
}

SignalToServiceMap::~SignalToServiceMap() {
    m_Logger.LogInfo() << "Destroying communication map";
    // The callout must not reach a map that is going away.
    if (m_Me == this) {
        m_Me = nullptr;
    }
    m_PdulessReceivers.clear();
    // The index points into m_Pdus, so it is emptied first.
    m_Index.clear();
    m_Pdus.clear();
}

void SignalToServiceMap::AddServiceToMap(std::shared_ptr<PduReceiver> receiver) {
    if (!receiver) {
        m_Logger.LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
        return;
    }
    const auto ids = receiver->GetRxPdus();
    if (ids.empty()) {
        // Without an id no reception can reach this receiver; the list only keeps it alive.
        m_PdulessReceivers.push_back(std::move(receiver));
        m_Logger.LogInfo() << "AddServiceToMap add first service";
        return;
    }
    for (const PduIdType id : ids) {
        auto found = m_Pdus.find(id);
        if (found == m_Pdus.end()) {
            // A Pdu can be neither copied nor moved, so it is built inside its node.
            found =
                m_Pdus.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(id)).first;
            if (id < kIndexLimit) {
                if (m_Index.size() <= id) {
                    // A first id of 5 makes six slots, 0 to 4 null; a later 3 just fills its slot.
                    m_Index.resize(std::size_t{id} + 1u, nullptr);
                }
                m_Index[id] = &found->second;
            }
        }
        found->second.AddSrv(receiver);
    }
}

void SignalToServiceMap::OnPduReceived(PduIdType pduId, const PduInfoType* info) {
    const auto t0 = std::chrono::steady_clock::now();
    if (info == nullptr) {
        m_Logger.LogError() << "Called with nullptr: " << __PRETTY_FUNCTION__;
    } else {
        m_Logger.LogDebug() << "Received PDU " << pduId;
        if (timeout_handling::Pdu* const pdu = Find(pduId)) {
            pdu->OnPduReceived(info);
        } else {
            m_Logger.LogDebug() << "No service for PDU " << pduId;
        }
    }
    // Null info and unknown ids are timed too, and receivers' run time is included.
    monitoring_framework::MonitoringFramework::getInstance().updatePDUProcessingTime(
        monitoring_framework::WholeMsSince(t0));
}

timeout_handling::Pdu* SignalToServiceMap::Find(PduIdType pduId) {
    if (pduId < kIndexLimit) {
        return pduId < m_Index.size() ? m_Index[pduId] : nullptr;
    }
    const auto found = m_Pdus.find(pduId);
    return found != m_Pdus.end() ? &found->second : nullptr;
}

extern "C" boolean OnPduReceived(PduIdType pduId, const PduInfoType* info) {
    SignalToServiceMap* const map = SignalToServiceMap::m_Me;
    if (info != nullptr && map != nullptr) {
        map->OnPduReceived(pduId, info);
    }
    // TRUE even when the PDU was dropped for lack of a map or info.
    return TRUE;
}

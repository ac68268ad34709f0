/*
 * Counts for each transmit I-PDU how many holders want it sent, and switches Com transmission from
 * those counts. Wanting counts up before it switches on; releasing counts down and switches off
 * just the PDUs whose count has run out. The add and drop calls move the same counters without
 * switching, so each add must be matched by one drop or release.
 */
#include "gateway/tx_pdu_demand.h"

#include <array>
#include <atomic>

#include "classic_stack/Com_Cfg.h"
#include "classic_stack/SetTxModeCom.h"
#include "core/pdu_receiver.h"

namespace gateway {
namespace {

// Atomic because fields are built and destroyed without the stack mutex; the switching decisions
// themselves are made under it.
std::array<std::atomic<int>, COM_CFG_NUM_TX_IPDUS> g_Demand{};

std::atomic<int>* DemandOf(PduIdType pdu) { return pdu < g_Demand.size() ? &g_Demand[pdu] : nullptr; }

}  // namespace

void AddTxDemand(const std::unordered_set<PduIdType>& pdus) {
    for (const PduIdType pdu : pdus) {
        if (auto* demand = DemandOf(pdu)) {
            demand->fetch_add(1);
        }
    }
}

void DropTxDemand(const std::unordered_set<PduIdType>& pdus) {
    for (const PduIdType pdu : pdus) {
        if (auto* demand = DemandOf(pdu)) {
            demand->fetch_sub(1);
        }
    }
}

void WantTxPdus(std::unordered_set<PduIdType>& pdus) {
    AddTxDemand(pdus);
    helper_classes::common_helpers::classic_stack::SetTxModeCom(true, pdus, *PduReceiver::m_Logger);
}

void ReleaseTxPdus(const std::unordered_set<PduIdType>& pdus) {
    std::unordered_set<PduIdType> unwanted;
    for (const PduIdType pdu : pdus) {
        auto* demand = DemandOf(pdu);
        // fetch_sub returns the count before the subtraction: 2 means one holder remains and the
        // PDU stays on, 1 means the last has gone.
        if (demand == nullptr || demand->fetch_sub(1) <= 1) {
            unwanted.insert(pdu);
        }
    }
    if (!unwanted.empty()) {
        helper_classes::common_helpers::classic_stack::SetTxModeCom(false, unwanted, *PduReceiver::m_Logger);
    }
}

int TxDemandOf(PduIdType pdu) {
    const auto* demand = DemandOf(pdu);
    return demand == nullptr ? 0 : demand->load();
}

}  // namespace gateway

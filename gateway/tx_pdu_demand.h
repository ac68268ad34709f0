// Transmit I-PDUs that several client fields write (of one client or of two): a PDU is switched
// off only when no field writing it still wants it transmitted, so the loss of one consumed
// service does not silence another's signals.
#ifndef TSRO_GATEWAY_TX_PDU_DEMAND_H
#define TSRO_GATEWAY_TX_PDU_DEMAND_H

#include <unordered_set>

#include "classic_stack/ComStack_Types.h"

namespace gateway {

// A field that starts (or stops) existing with its PDUs wanted; no switching.
void AddTxDemand(const std::unordered_set<PduIdType>& pdus);
void DropTxDemand(const std::unordered_set<PduIdType>& pdus);

// A field that wants its PDUs transmitted again: each is switched on (and logged). Caller holds
// the stack mutex.
void WantTxPdus(std::unordered_set<PduIdType>& pdus);
// A field that no longer wants them: those that no other field wants are switched off (and
// logged). Caller holds the stack mutex.
void ReleaseTxPdus(const std::unordered_set<PduIdType>& pdus);

// How many fields want the PDU now (tests).
int TxDemandOf(PduIdType pdu);

}  // namespace gateway

#endif  // TSRO_GATEWAY_TX_PDU_DEMAND_H

// The interface of everything registered in the signal-to-service map: SOME/IP services,
// SOME/IP clients and REST resource services.
#ifndef TSRO_CORE_PDU_RECEIVER_H
#define TSRO_CORE_PDU_RECEIVER_H

#include <unordered_set>

#include "ara/log/logging.h"
#include "ara/stdtypes/std_types.h"
#include "classic_stack/ComStack_Types.h"
#include "classic_stack/Com_Cfg.h"

// One past the last receive I-PDU id: reported by mappers that read no received PDU.
constexpr PduIdType kNoRxPduId = COM_CFG_NUM_RX_IPDUS;

class PduReceiver {
public:
    virtual ~PduReceiver() = default;
    // The receive PDU ids whose receptions and timeouts this receiver must see.
    virtual std::unordered_set<PduIdType> GetRxPdus() = 0;
    // One reception (timeout false) or one timeout (timeout true) of pduId. Always called under
    // the stack mutex; never lock it again from here.
    virtual void OnPduReceived(PduIdType pduId, ara::stdtypes::Boolean timeout) = 0;

    // The shared "S2S" context of the gateway templates; created by the map before any service.
    static ara::log::Logger* m_Logger;
};

#endif  // TSRO_CORE_PDU_RECEIVER_H

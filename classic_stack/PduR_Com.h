/* What Com calls in PduR. Implemented by the PDU router. */
#ifndef TSRO_CLASSIC_STACK_PDUR_COM_H
#define TSRO_CLASSIC_STACK_PDUR_COM_H

#include "classic_stack/ComStack_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hands one transmit I-PDU of Com (id 0..19) to its lower layer; E_OK when accepted. */
Std_ReturnType PduR_ComTransmit(PduIdType txPduId, const PduInfoType* pduInfo);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_PDUR_COM_H */

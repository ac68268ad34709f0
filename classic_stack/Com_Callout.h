/* The receive callout: Com calls it for every received I-PDU (after copying it into the I-PDU's
 * buffer) with the Rx I-PDU id and the caller's descriptor (length as received, not capped).
 * Its result is not used. The application core defines it; Com carries a weak stand-in that
 * forwards to an installable hook, so Com works (and is testable) without the core. */
#ifndef TSRO_CLASSIC_STACK_COM_CALLOUT_H
#define TSRO_CLASSIC_STACK_COM_CALLOUT_H

#include "classic_stack/ComStack_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

boolean OnPduReceived(PduIdType pduId, const PduInfoType* pduInfo);

/* Hook of the weak stand-in (null: the stand-in returns TRUE and does nothing). Has no effect
 * once the core's definition of OnPduReceived is linked. */
typedef boolean (*Com_RxCalloutHookType)(PduIdType pduId, const PduInfoType* pduInfo);
void Com_SetRxCalloutHook(Com_RxCalloutHookType hook);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_COM_CALLOUT_H */

// Callback tables of Com and the stand-in for the receive callout.
#include "classic_stack/Com_Callout.h"

#include "classic_stack/Com_Priv.h"

namespace {

// Set by tests; read on whichever thread calls Com_RxIndication (under the stack mutex).
Com_RxCalloutHookType g_rxCalloutHook = nullptr;

}  // namespace

extern "C" {

void Com_SetRxCalloutHook(Com_RxCalloutHookType hook) { g_rxCalloutHook = hook; }

// Replaced by the application core's definition when that is linked.
__attribute__((weak)) boolean OnPduReceived(PduIdType pduId, const PduInfoType* pduInfo) {
    return (g_rxCalloutHook != nullptr) ? g_rxCalloutHook(pduId, pduInfo) : TRUE;
}

const Com_RxCalloutType Com_RxCallouts[1] = {&OnPduReceived};
const Com_TxCalloutType Com_TxCallouts[1] = {nullptr};
const Com_CbkType Com_CbkRxAck_Array[1] = {nullptr};
const Com_CbkType Com_CbkRxTOut_Array[1] = {nullptr};
const Com_CbkType Com_CbkTxAck_Array[1] = {nullptr};
const Com_CbkType Com_CbkTxErr_Array[1] = {&Com_OX_TxDMDummyCbk};
const Com_CbkType Com_CbkTxTOut_Array[1] = {&Com_OX_TxDMDummyCbk};

}  // extern "C"

/* PDU router: table look-up from SoAd's ids to Com's and back. */
#include "classic_stack/PduR.h"

#include "classic_stack/Com.h"
#include "classic_stack/Det.h"
#include "classic_stack/PX_Platform.h"
#include "classic_stack/SoAd.h"

/* ---- development-error numbers (no visible effect; the Det stub drops them) ---- */
#define PDUR_MODULE_ID 51u
// Passes PDU calls between SoAd and Com by translating the caller's id into a target module and a
// target id, both read from the active configuration. Each public entry fixes a table row and
// calls a generic function, which looks up the route, picks the module's function from a constant
// table and calls it with the translated id. PduR_Init must succeed first: until the state is
// PDUR_ONLINE, calls are refused and the configuration is not read. The PduInfoType pointer is
// handed on as it came, so payloads are not copied here.
#define PDUR_SID_INIT 0xF0u
#define PDUR_SID_IF_RXINDICATION 0x42u
#define PDUR_SID_IF_TXCONFIRMATION 0x40u
#define PDUR_SID_IF_TRIGGERTRANSMIT 0x41u
#define PDUR_SID_IF_TRANSMIT 0x49u
// One service number stands for all transport-protocol calls, whereas the interface calls have one
// each.
#define PDUR_SID_TP 0x43u
#define PDUR_E_INIT_FAILED 0x00u
#define PDUR_E_UNINIT 0x01u
#define PDUR_E_PDU_ID_INVALID 0x02u
#define PDUR_E_NULL_POINTER 0x05u
#define PDUR_E_ALREADY_INITIALIZED 0x06u
#define PDUR_E_NO_FUNCTION 0x07u

typedef Std_ReturnType (*PduR_IfTransmitFct)(PduIdType id, const PduInfoType* info);
typedef Std_ReturnType (*PduR_IfTriggerTransmitFct)(PduIdType id, PduInfoType* info);
typedef void (*PduR_IfTxConfirmationFct)(PduIdType id);
typedef void (*PduR_IfRxIndicationFct)(PduIdType id, const PduInfoType* info);

// Functions one module offers to the router. A null member means that the module cannot be the
// target of that kind of call, so callers test it before use.
typedef struct {
    PduR_IfTransmitFct Transmit;
    PduR_IfTriggerTransmitFct TriggerTransmit;
    PduR_IfTxConfirmationFct TxConfirmation;
    PduR_IfRxIndicationFct RxIndication;
} PduR_IfModuleType;

typedef Std_ReturnType (*PduR_TpTransmitFct)(PduIdType id, const PduInfoType* info);
typedef BufReq_ReturnType (*PduR_TpCopyTxDataFct)(PduIdType id, const PduInfoType* info, const RetryInfoType* retry,
                                                  PduLengthType* available);
typedef void (*PduR_TpTxConfirmationFct)(PduIdType id, Std_ReturnType result);
typedef BufReq_ReturnType (*PduR_TpCopyRxDataFct)(PduIdType id, const PduInfoType* info, PduLengthType* bufferSize);
typedef BufReq_ReturnType (*PduR_TpStartOfReceptionFct)(PduIdType id, const PduInfoType* info,
                                                        PduLengthType tpSduLength, PduLengthType* bufferSize);
typedef void (*PduR_TpRxIndicationFct)(PduIdType id, Std_ReturnType result);

// Counterpart for the transport protocol, with the same meaning of null.
typedef struct {
    PduR_TpTransmitFct Transmit;
    PduR_TpCopyTxDataFct CopyTxData;
    PduR_TpTxConfirmationFct TxConfirmation;
    PduR_TpCopyRxDataFct CopyRxData;
    PduR_TpStartOfReceptionFct StartOfReception;
    PduR_TpRxIndicationFct RxIndication;
} PduR_TpModuleType;

/* Module indices of the routes: 0 Com, 1 SoAd, 2 multicast, 3 gateway. */
static const PduR_IfModuleType PduR_IfModuleAPI[4] = {
    {nullptr, Com_TriggerTransmit, Com_TxConfirmation, Com_RxIndication},
    {SoAd_IfTransmit, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, PduR_MultiIfRxIndication},
    {nullptr, nullptr, nullptr, PduR_GateIfRxIndicationNb},
};
// Must equal the array size above: PduR_LookUp compares ModuleIdx with it, and the generic
// functions then index the array without a further test.
#define PDUR_IF_MODULE_COUNT 4u

// Numbered separately from the interface modules: SoAd is index 0 here but 1 there. Only Transmit
// is filled, so even a configured route would find no function for the reception, copy and
// confirmation calls below.
static const PduR_TpModuleType PduR_TpModuleAPI[1] = {
    {SoAd_TpTransmit, nullptr, nullptr, nullptr, nullptr, nullptr},
};
#define PDUR_TP_MODULE_COUNT 1u

// Row numbers into the configuration's tables: this one selects from UpIfTables, the next from
// LoIfTables and the last from LoTpTables.
static const uint8_t PduR_ComRTabUpIfTxConfigIdx = 0u;
static const uint8_t PduR_SoAdRTabLoIfConfigIdx = 0u;
static const uint8_t PduR_SoAdRTabLoTpConfigIdx = 0u;

uint8_t PduR_State = PDUR_UNINIT;
// Null until PduR_Init runs, which is why the functions below test PduR_State before they follow
// it.
const PduR_PBConfigType* PduR_gConfigPtr = nullptr;

static void PduR_ReportError(uint8_t serviceId, uint8_t errorId) {
    (void)Det_ASR40_ReportError(PDUR_MODULE_ID, 0u, serviceId, errorId);
}

/* The four compatibility checks, in the order platform, layout, link time, interface. */
static boolean PduR_ConfigIsCompatible(const PduR_PBConfigType* configPtr) {
    // The null test has to stay first, since && stops there and the signature reads behind it
    // would otherwise follow a null pointer.
    return (configPtr != nullptr && PX_PlatformSigIsValid(configPtr->PlatformSignature) != 0u &&
            configPtr->LayoutSignature == PDUR_LAYOUT_SIGNATURE && configPtr->LinkTimeSignature == PduR_LcfgSignature &&
            configPtr->InterfaceSignature == PDUR_INTERFACE_SIGNATURE)
               ? TRUE
               : FALSE;
}

extern "C" void PduR_Init(const PduR_PBConfigType* configPtr) {
    PduR_gConfigPtr = configPtr;
    if (PduR_ConfigIsCompatible(configPtr) == FALSE) {
        PduR_ReportError(PDUR_SID_INIT, PDUR_E_INIT_FAILED);
        return;
    }
    // Tested after compatibility, so an unsuitable configuration is reported as PDUR_E_INIT_FAILED
    // even when the router is already online.
    if (PduR_State != PDUR_UNINIT) {
        PduR_ReportError(PDUR_SID_INIT, PDUR_E_ALREADY_INITIALIZED);
        return;
    }
    // The state is written last, and this is the only place in this file that opens the routing
    // functions.
    PduR_State = PDUR_ONLINE;
}

// Runs the same checks as PduR_Init without changing any state, so it can be called before
// initialisation; null gives E_NOT_OK.
extern "C" Std_ReturnType PduR_IsValidConfig(const PduR_PBConfigType* configPtr) {
    return PduR_ConfigIsCompatible(configPtr) == TRUE ? E_OK : E_NOT_OK;
}

extern "C" uint16_t PduR_GetConfigurationId(void) {
    // 0xFFFF is the answer while not online, when there may be no configuration to read.
    return PduR_State == PDUR_ONLINE ? PduR_gConfigPtr->ConfigurationId : (uint16_t)0xFFFFu;
}

/* Looks up route `id` of a table with `count` entries; null (and a development error) when PduR
 * is not initialised or the id is out of range. */
static const PduR_RouteType* PduR_LookUp(const PduR_RouteType* routes, uint16_t count, PduIdType id,
                                         uint8_t serviceId) {
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(serviceId, PDUR_E_UNINIT);
        return nullptr;
    }
    // With count 5 the ids 0 to 4 are accepted. A count of 0 refuses every id, so an empty table
    // needs no special case.
    if (routes == nullptr || id >= count) {
        PduR_ReportError(serviceId, PDUR_E_PDU_ID_INVALID);
        return nullptr;
    }
    // Checked here once so that callers can index PduR_IfModuleAPI directly: with four modules, 3
    // passes and 4 is refused.
    if (routes[id].ModuleIdx >= PDUR_IF_MODULE_COUNT) {
        PduR_ReportError(serviceId, PDUR_E_NO_FUNCTION);
        return nullptr;
    }
    return &routes[id];
}

// Delivers a received PDU upwards. A route with ModuleIdx 0 and TargetPduId 7, for example, ends
// in Com_RxIndication(7, pduInfo).
static void PduR_GenericIfRxIndication(uint8_t row, PduIdType id, const PduInfoType* pduInfo) {
    // PduR_LookUp makes this test too, but the row must be read before it is called, and that read
    // already needs a valid configuration pointer.
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(PDUR_SID_IF_RXINDICATION, PDUR_E_UNINIT);
        return;
    }
    const PduR_LoIfTableType* table = &PduR_gConfigPtr->LoIfTables[row];
    const PduR_RouteType* route = PduR_LookUp(table->RxRoutes, table->RxRouteCount, id, PDUR_SID_IF_RXINDICATION);
    // The look-up has already reported the reason, so a second report here would count the same
    // error twice.
    if (route == nullptr) {
        return;
    }
    // Comes after the look-up, so a call with both a bad id and a null pointer is reported as a
    // bad id.
    if (pduInfo == nullptr) {
        PduR_ReportError(PDUR_SID_IF_RXINDICATION, PDUR_E_NULL_POINTER);
        return;
    }
    PduR_IfRxIndicationFct fct = PduR_IfModuleAPI[route->ModuleIdx].RxIndication;
    // Module 1 is such a case: it is a valid index, but SoAd has no RxIndication, so the PDU is
    // dropped.
    if (fct == nullptr) {
        PduR_ReportError(PDUR_SID_IF_RXINDICATION, PDUR_E_NO_FUNCTION);
        return;
    }
    fct(route->TargetPduId, pduInfo);
}

// Tells the sender's module that a PDU went out; the confirmation routes turn the lower layer's id
// back into the sender's.
static void PduR_GenericIfTxConfirmation(uint8_t row, PduIdType id) {
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(PDUR_SID_IF_TXCONFIRMATION, PDUR_E_UNINIT);
        return;
    }
    const PduR_LoIfTableType* table = &PduR_gConfigPtr->LoIfTables[row];
    const PduR_RouteType* route =
        PduR_LookUp(table->TxConfRoutes, table->TxConfRouteCount, id, PDUR_SID_IF_TXCONFIRMATION);
    if (route == nullptr) {
        return;
    }
    PduR_IfTxConfirmationFct fct = PduR_IfModuleAPI[route->ModuleIdx].TxConfirmation;
    // A module without a confirmation function is passed over without a report, unlike in the
    // other generic interface functions. Only Com has one.
    if (fct != nullptr) {
        fct(route->TargetPduId);
    }
}

static Std_ReturnType PduR_GenericIfTriggerTransmit(uint8_t row, PduIdType id, PduInfoType* pduInfo) {
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(PDUR_SID_IF_TRIGGERTRANSMIT, PDUR_E_UNINIT);
        return E_NOT_OK;
    }
    const PduR_LoIfTableType* table = &PduR_gConfigPtr->LoIfTables[row];
    // Uses the confirmation routes, because here too the lower layer names an outgoing PDU by its
    // own id. A change to those routes therefore affects both calls.
    const PduR_RouteType* route =
        PduR_LookUp(table->TxConfRoutes, table->TxConfRouteCount, id, PDUR_SID_IF_TRIGGERTRANSMIT);
    if (route == nullptr) {
        return E_NOT_OK;
    }
    if (pduInfo == nullptr) {
        PduR_ReportError(PDUR_SID_IF_TRIGGERTRANSMIT, PDUR_E_NULL_POINTER);
        return E_NOT_OK;
    }
    // pduInfo is not const on this path, so the target can write the PDU into what the caller
    // supplied. Only module 0 has this function.
    PduR_IfTriggerTransmitFct fct = PduR_IfModuleAPI[route->ModuleIdx].TriggerTransmit;
    if (fct == nullptr) {
        PduR_ReportError(PDUR_SID_IF_TRIGGERTRANSMIT, PDUR_E_NO_FUNCTION);
        return E_NOT_OK;
    }
    return fct(route->TargetPduId, pduInfo);
}

// The downward direction: the row comes from UpIfTables and the id is the upper module's.
static Std_ReturnType PduR_GenericIfTransmit(uint8_t row, PduIdType id, const PduInfoType* pduInfo) {
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(PDUR_SID_IF_TRANSMIT, PDUR_E_UNINIT);
        return E_NOT_OK;
    }
    const PduR_UpIfTableType* table = &PduR_gConfigPtr->UpIfTables[row];
    const PduR_RouteType* route = PduR_LookUp(table->TxRoutes, table->TxRouteCount, id, PDUR_SID_IF_TRANSMIT);
    if (route == nullptr) {
        return E_NOT_OK;
    }
    if (pduInfo == nullptr) {
        PduR_ReportError(PDUR_SID_IF_TRANSMIT, PDUR_E_NULL_POINTER);
        return E_NOT_OK;
    }
    PduR_IfTransmitFct fct = PduR_IfModuleAPI[route->ModuleIdx].Transmit;
    // Only SoAd, index 1, has Transmit, so a route to any other module ends here with E_NOT_OK.
    if (fct == nullptr) {
        PduR_ReportError(PDUR_SID_IF_TRANSMIT, PDUR_E_NO_FUNCTION);
        return E_NOT_OK;
    }
    // The target's result goes back unchanged, so E_NOT_OK can come from the router or from the
    // target; only the router's own refusals are reported here.
    return fct(route->TargetPduId, pduInfo);
}

extern "C" void PduR_SoAdIfRxIndication(PduIdType rxPduId, const PduInfoType* pduInfo) {
    PduR_GenericIfRxIndication(PduR_SoAdRTabLoIfConfigIdx, rxPduId, pduInfo);
}

extern "C" void PduR_SoAdIfTxConfirmation(PduIdType txPduId) {
    PduR_GenericIfTxConfirmation(PduR_SoAdRTabLoIfConfigIdx, txPduId);
}

extern "C" Std_ReturnType PduR_SoAdIfTriggerTransmit(PduIdType txPduId, PduInfoType* pduInfo) {
    return PduR_GenericIfTriggerTransmit(PduR_SoAdRTabLoIfConfigIdx, txPduId, pduInfo);
}

// The one entry called from above; the other public routing entries for SoAd are called from
// below.
extern "C" Std_ReturnType PduR_ComTransmit(PduIdType txPduId, const PduInfoType* pduInfo) {
    return PduR_GenericIfTransmit(PduR_ComRTabUpIfTxConfigIdx, txPduId, pduInfo);
}

/* ---- transport protocol: no route is configured, so every call is refused by the look-up ---- */

static const PduR_TpModuleType* PduR_TpLookUp(boolean receive, PduIdType id, PduIdType* targetId) {
    if (PduR_State != PDUR_ONLINE) {
        PduR_ReportError(PDUR_SID_TP, PDUR_E_UNINIT);
        return nullptr;
    }
    const PduR_LoTpTableType* table = &PduR_gConfigPtr->LoTpTables[PduR_SoAdRTabLoTpConfigIdx];
    // `receive` selects the table, and the count below must follow the same choice, or ids would
    // be checked against the wrong table's length.
    const PduR_RouteType* routes = receive == TRUE ? table->RxRoutes : table->TxRoutes;
    uint16_t const count = receive == TRUE ? table->RxRouteCount : table->TxRouteCount;
    // The order matters: the null and range tests guard the read of routes[id]. Unlike in
    // PduR_LookUp, a bad module index is reported as an invalid id. As there is one module, only
    // ModuleIdx 0 passes.
    if (routes == nullptr || id >= count || routes[id].ModuleIdx >= PDUR_TP_MODULE_COUNT) {
        PduR_ReportError(PDUR_SID_TP, PDUR_E_PDU_ID_INVALID);
        return nullptr;
    }
    *targetId = routes[id].TargetPduId;
    // Points into the constant table, so callers have nothing to release. The target id is written
    // only on this success path.
    return &PduR_TpModuleAPI[routes[id].ModuleIdx];
}

static void PduR_TpNoFunction(void) { PduR_ReportError(PDUR_SID_TP, PDUR_E_NO_FUNCTION); }

static BufReq_ReturnType PduR_GenericTpStartOfReception(PduIdType id, const PduInfoType* info,
                                                        PduLengthType tpSduLength, PduLengthType* bufferSizePtr) {
    // The start value is never passed on: a failed look-up returns before `target` is used.
    PduIdType target = 0u;
    const PduR_TpModuleType* module = PduR_TpLookUp(TRUE, id, &target);
    if (module == nullptr) {
        return BUFREQ_E_NOT_OK;
    }
    // Refusing here lets the caller see BUFREQ_E_NOT_OK, the same answer as for a missing route.
    if (module->StartOfReception == nullptr) {
        PduR_TpNoFunction();
        return BUFREQ_E_NOT_OK;
    }
    return module->StartOfReception(target, info, tpSduLength, bufferSizePtr);
}

static BufReq_ReturnType PduR_GenericTpCopyRxData(PduIdType id, const PduInfoType* info, PduLengthType* bufferSizePtr) {
    PduIdType target = 0u;
    const PduR_TpModuleType* module = PduR_TpLookUp(TRUE, id, &target);
    if (module == nullptr) {
        return BUFREQ_E_NOT_OK;
    }
    if (module->CopyRxData == nullptr) {
        PduR_TpNoFunction();
        return BUFREQ_E_NOT_OK;
    }
    return module->CopyRxData(target, info, bufferSizePtr);
}

static void PduR_GenericTpRxIndication(PduIdType id, Std_ReturnType result) {
    PduIdType target = 0u;
    const PduR_TpModuleType* module = PduR_TpLookUp(TRUE, id, &target);
    // There is no return value to carry a refusal, so a missing function is skipped without a
    // report; a failed look-up has already made its own.
    if (module != nullptr && module->RxIndication != nullptr) {
        module->RxIndication(target, result);
    }
}

static BufReq_ReturnType PduR_GenericTpCopyTxData(PduIdType id, const PduInfoType* info, const RetryInfoType* retry,
                                                  PduLengthType* availableDataPtr) {
    PduIdType target = 0u;
    // FALSE selects the transmit routes, although the call comes from the lower layer, because the
    // id belongs to an outgoing PDU.
    const PduR_TpModuleType* module = PduR_TpLookUp(FALSE, id, &target);
    if (module == nullptr) {
        return BUFREQ_E_NOT_OK;
    }
    if (module->CopyTxData == nullptr) {
        PduR_TpNoFunction();
        return BUFREQ_E_NOT_OK;
    }
    return module->CopyTxData(target, info, retry, availableDataPtr);
}

static void PduR_GenericTpTxConfirmation(PduIdType id, Std_ReturnType result) {
    PduIdType target = 0u;
    const PduR_TpModuleType* module = PduR_TpLookUp(FALSE, id, &target);
    if (module != nullptr && module->TxConfirmation != nullptr) {
        module->TxConfirmation(target, result);
    }
}

extern "C" BufReq_ReturnType PduR_SoAdTpStartOfReception(PduIdType id, const PduInfoType* info,
                                                         PduLengthType tpSduLength, PduLengthType* bufferSizePtr) {
    return PduR_GenericTpStartOfReception(id, info, tpSduLength, bufferSizePtr);
}

extern "C" BufReq_ReturnType PduR_SoAdTpCopyRxData(PduIdType id, const PduInfoType* info,
                                                   PduLengthType* bufferSizePtr) {
    return PduR_GenericTpCopyRxData(id, info, bufferSizePtr);
}

extern "C" void PduR_SoAdTpRxIndication(PduIdType id, Std_ReturnType result) { PduR_GenericTpRxIndication(id, result); }

extern "C" BufReq_ReturnType PduR_SoAdTpCopyTxData(PduIdType id, const PduInfoType* info, const RetryInfoType* retry,
                                                   PduLengthType* availableDataPtr) {
    return PduR_GenericTpCopyTxData(id, info, retry, availableDataPtr);
}

extern "C" void PduR_SoAdTpTxConfirmation(PduIdType id, Std_ReturnType result) {
    PduR_GenericTpTxConfirmation(id, result);
}

/* ---- multicast and gateway entries (no route reaches them here) ---- */

extern "C" void PduR_MultiIfRxIndication(PduIdType id, const PduInfoType* pduInfo) {
    if (PduR_State != PDUR_ONLINE || PduR_gConfigPtr->MulticastTable == nullptr) {
        PduR_ReportError(PDUR_SID_IF_RXINDICATION, PDUR_E_PDU_ID_INVALID);
        return;
    }
    // `id` is the index of the first entry of a run, not the number of the run. If entries 4, 5
    // and 6 have MoreFollow 1, 1 and 0, id 4 serves all three.
    const PduR_MulticastType* entry = &PduR_gConfigPtr->MulticastTable[id];
    for (;;) {
        // Index 2 is this very function, so calling it would recurse and take TargetPduId as the
        // start of another run. Entries without a usable target are skipped, and the run goes on.
        if (entry->ModuleIdx < PDUR_IF_MODULE_COUNT && PduR_IfModuleAPI[entry->ModuleIdx].RxIndication != nullptr &&
            entry->ModuleIdx != 2u) {
            PduR_IfModuleAPI[entry->ModuleIdx].RxIndication(entry->TargetPduId, pduInfo);
        }
        // Tested after delivery, so the last entry is served as well and at least one entry is
        // visited.
        if (entry->MoreFollow == 0u) {
            break;
        }
        ++entry;
    }
}

// Sends a received PDU straight out again: the target's Transmit runs inside the indication, so
// pduInfo need only stay valid for this call.
extern "C" void PduR_GateIfRxIndicationNb(PduIdType id, const PduInfoType* pduInfo) {
    if (PduR_State != PDUR_ONLINE || PduR_gConfigPtr->GatewayTable == nullptr) {
        PduR_ReportError(PDUR_SID_IF_RXINDICATION, PDUR_E_PDU_ID_INVALID);
        return;
    }
    const PduR_GatewayType* entry = &PduR_gConfigPtr->GatewayTable[id];
    // In practice only SoAd passes, as the other modules have no Transmit; their PDUs are dropped
    // without a report. The result of Transmit is discarded because an indication returns nothing.
    if (entry->ModuleIdx < PDUR_IF_MODULE_COUNT && PduR_IfModuleAPI[entry->ModuleIdx].Transmit != nullptr) {
        (void)PduR_IfModuleAPI[entry->ModuleIdx].Transmit(entry->TargetPduId, pduInfo);
    }
}

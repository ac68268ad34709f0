/* PduR: the PDU router between Com and SoAd. Routes by table look-up in the post-build
 * configuration; keeps no buffer and no per-PDU state. Runs under the stack mutex of its caller.
 * Com reaches it through PduR_Com.h; this header holds the rest. Usable from C and C++. */
#ifndef TSRO_CLASSIC_STACK_PDUR_H
#define TSRO_CLASSIC_STACK_PDUR_H

#include <stdint.h>

#include "classic_stack/ComStack_Types.h"
#include "classic_stack/PduR_Com.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t BufReq_ReturnType; /* BUFREQ_OK 0, BUFREQ_E_NOT_OK 1, BUFREQ_E_BUSY 2, BUFREQ_E_OVFL 3 */
#define BUFREQ_OK ((BufReq_ReturnType)0u)
#define BUFREQ_E_NOT_OK ((BufReq_ReturnType)1u)

typedef struct {
    uint8_t* SduDataPtr;
    PduLengthType SduLength;
} RetryInfoType;

/* One route: target PDU id in the target module's id space, and the module (index into
 * PduR_IfModuleAPI or PduR_TpModuleAPI). */
typedef struct {
    PduIdType TargetPduId;
    uint16_t ModuleIdx;
} PduR_RouteType;

typedef struct {
    PduIdType TargetPduId;
    uint16_t ModuleIdx;
    uint8_t MoreFollow; /* 1: the next entry belongs to the same multicast */
} PduR_MulticastType;

typedef struct {
    PduIdType TargetPduId;
    uint16_t Unused; /* not read by the gateway path */
    uint16_t ModuleIdx;
} PduR_GatewayType;

/* Lower-layer interface row (one per lower layer: SoAd). */
typedef struct {
    const PduR_RouteType* RxRoutes;     /* indexed by PduR's receive id */
    const PduR_RouteType* TxConfRoutes; /* indexed by the confirmation id */
    uint16_t RxRouteCount;
    uint16_t TxConfRouteCount;
} PduR_LoIfTableType;

/* Upper-layer interface transmit row (one per upper layer: Com). */
typedef struct {
    const PduR_RouteType* TxRoutes; /* indexed by the upper layer's transmit PDU id */
    uint16_t TxRouteCount;
} PduR_UpIfTableType;

/* Lower-layer transport-protocol row (one: SoAd); empty in this configuration. */
typedef struct {
    const PduR_RouteType* RxRoutes;
    const PduR_RouteType* TxRoutes;
    uint16_t RxRouteCount;
    uint16_t TxRouteCount;
} PduR_LoTpTableType;

/* The post-build configuration. The four words prove that it belongs to this build of PduR. */
typedef struct PduR_PBConfigType {
    uint32_t PlatformSignature;               /* tested with PX_PlatformSigIsValid */
    uint32_t InterfaceSignature;              /* == PDUR_INTERFACE_SIGNATURE */
    uint32_t LayoutSignature;                 /* == PDUR_LAYOUT_SIGNATURE */
    uint32_t LinkTimeSignature;               /* == PduR_LcfgSignature */
    const PduR_MulticastType* MulticastTable; /* null here */
    const PduR_GatewayType* GatewayTable;     /* null here */
    const PduR_LoIfTableType* LoIfTables;     /* row 0: SoAd */
    const PduR_UpIfTableType* UpIfTables;     /* row 0: Com */
    const PduR_LoTpTableType* LoTpTables;     /* row 0: SoAd */
    uint16_t ConfigurationId;
} PduR_PBConfigType;

#define PDUR_INTERFACE_SIGNATURE 0x50445231u /* "PDR1" */
#define PDUR_LAYOUT_SIGNATURE 0x4C594F31u    /* "LYO1" */

extern const PduR_PBConfigType PduR_ConfigLayout;
extern const uint32_t PduR_LcfgSignature;

#define PDUR_UNINIT ((uint8_t)0u)
#define PDUR_ONLINE ((uint8_t)1u)
extern uint8_t PduR_State;
extern const PduR_PBConfigType* PduR_gConfigPtr;

void PduR_Init(const PduR_PBConfigType* configPtr);
Std_ReturnType PduR_IsValidConfig(const PduR_PBConfigType* configPtr);
uint16_t PduR_GetConfigurationId(void);

/* From SoAd. */
void PduR_SoAdIfRxIndication(PduIdType rxPduId, const PduInfoType* pduInfo);
void PduR_SoAdIfTxConfirmation(PduIdType txPduId);
Std_ReturnType PduR_SoAdIfTriggerTransmit(PduIdType txPduId, PduInfoType* pduInfo);
BufReq_ReturnType PduR_SoAdTpStartOfReception(PduIdType id, const PduInfoType* info, PduLengthType tpSduLength,
                                              PduLengthType* bufferSizePtr);
BufReq_ReturnType PduR_SoAdTpCopyRxData(PduIdType id, const PduInfoType* info, PduLengthType* bufferSizePtr);
void PduR_SoAdTpRxIndication(PduIdType id, Std_ReturnType result);
BufReq_ReturnType PduR_SoAdTpCopyTxData(PduIdType id, const PduInfoType* info, const RetryInfoType* retry,
                                        PduLengthType* availableDataPtr);
void PduR_SoAdTpTxConfirmation(PduIdType id, Std_ReturnType result);

/* Module entries 2 and 3 of the interface table; no route reaches them in this configuration. */
void PduR_MultiIfRxIndication(PduIdType id, const PduInfoType* pduInfo);
void PduR_GateIfRxIndicationNb(PduIdType id, const PduInfoType* pduInfo);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_PDUR_H */

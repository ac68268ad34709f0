/* Module-internal declarations of Com shared by its source files (codec, reception,
 * transmission, group control). Not for use outside Com, except by Com's own tests. */
#ifndef TSRO_CLASSIC_STACK_COM_PRIV_H
#define TSRO_CLASSIC_STACK_COM_PRIV_H

#include <stdint.h>
#include <string.h>

#include "classic_stack/Com.h"
#include "classic_stack/Com_Cfg.h"
#include "classic_stack/Com_Layout.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Tick counter (uint16, wraps); advanced by Com_MainFunctionRx, never reset. */
extern uint16_t Com_GlobalTime;
/* 1 after Com_Init, 0 at load and after Com_DeInit. */
extern uint8_t Com_InitStatus;
/* Writable data memory; Com_gDataMemPtr is its read-only view. */
extern uint8_t Com_DataMem[COM_CFG_DATA_MEM_SIZE];

/* Write context of the write routines (6 bytes). */
typedef struct {
    uint16_t Length;         /* bytes, for routines whose length comes from the caller */
    uint8_t Changed;         /* 1: the field's bits changed (or the mode switched to direct) */
    uint8_t Result;          /* E_OK, or COM_SERVICE_NOT_AVAILABLE for a stopped I-PDU */
    uint8_t Defer;           /* 1: mark the transmission pending instead of sending */
    uint8_t SelectorChanged; /* 1: the signal's transmission-mode-selector bit changed */
} Com_WriteContextType;

typedef void (*Com_ReadFuncType)(void* dst, const uint8_t* buffer, const uint8_t* sigRecord);
typedef void (*Com_WriteFuncType)(const void* src, uint8_t* buffer, const uint8_t* txSigRecord,
                                  Com_WriteContextType* ctx);

/* 128 read routines by signal-code bits 0-6, 512 write routines by write-code bits 0-8; null
 * where the index combination is not supported. */
extern const Com_ReadFuncType* const Com_ReadFuncs;
extern const Com_WriteFuncType* const Com_WriteFuncs;
#define COM_READ_FUNCS_SIZE 128u
#define COM_WRITE_FUNCS_SIZE 512u

void Com_OX_Read_SignalExt(void* dst, const uint8_t* buffer, const uint8_t* sigRecord);
void Com_OX_Write_SignalExt(const void* src, uint8_t* buffer, const uint8_t* txSigRecord, Com_WriteContextType* ctx);

/* Filter evaluation per value class: 1 when the value passes. `sigRecord` is an Rx or Tx signal
 * record (the shared COM_SIG_* fields: filter code, parameter index, stored value index). */
typedef uint8_t (*Com_FilterFuncType)(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterBoolean(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterSint8(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterUint8(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterSint16(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterUint16(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterSint32(const uint8_t* sigRecord, const void* value);
uint8_t Com_FilterUint32(const uint8_t* sigRecord, const void* value);
/* By type code (0..6); null for byte arrays. */
Com_FilterFuncType Com_FilterForType(uint8_t typeCode);

/* Transmission helpers shared by transmission and group control. */
void Com_SendIpdu(PduIdType txPduId);
/* Deadline monitoring of one Rx I-PDU. */
void Com_RxEnableDM(PduIdType rxPduId);
void Com_RxDisableDM(PduIdType rxPduId);
void Com_RxProcessSignals(PduIdType rxPduId);
void Com_InitRxIpdu(PduIdType rxPduId);
void Com_InitTxIpdu(PduIdType txPduId);

/* Receive callouts (entry 0: OnPduReceived) and the callback tables. */
typedef boolean (*Com_RxCalloutType)(PduIdType, const PduInfoType*);
typedef boolean (*Com_TxCalloutType)(PduIdType, PduInfoType*);
typedef void (*Com_CbkType)(void);
extern const Com_RxCalloutType Com_RxCallouts[1];
extern const Com_TxCalloutType Com_TxCallouts[1];
extern const Com_CbkType Com_CbkRxAck_Array[1];
extern const Com_CbkType Com_CbkRxTOut_Array[1];
extern const Com_CbkType Com_CbkTxAck_Array[1];
extern const Com_CbkType Com_CbkTxErr_Array[1];
extern const Com_CbkType Com_CbkTxTOut_Array[1];

/* ---- image access (little-endian; no index read from the image is checked) ---- */
#define COM_NONE16 0xFFFFu

static inline uint16_t Com_Rd16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static inline uint32_t Com_Rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
static inline void Com_Wr16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

static inline const uint8_t* Com_Img(void) { return Com_gConfigPtr->Image; }
static inline const uint8_t* Com_Ref(uint32_t rootOffset) { return Com_Img() + Com_Rd32(Com_Img() + rootOffset); }
static inline uint16_t Com_Root16(uint32_t rootOffset) { return Com_Rd16(Com_Img() + rootOffset); }
static inline uint8_t* Com_Data(uint16_t dataOffset) { return &Com_DataMem[dataOffset]; }

/* Root and record field offsets: COM_ROOT_*, COM_RX_IPDU_*, ... in the generated Com_Layout.h. */

static inline const uint8_t* Com_RxIpdu(PduIdType id) { return Com_Ref(COM_ROOT_RX_IPDU) + COM_RX_IPDU_REC_SIZE * id; }
static inline const uint8_t* Com_TxIpdu(PduIdType id) { return Com_Ref(COM_ROOT_TX_IPDU) + COM_TX_IPDU_REC_SIZE * id; }
static inline const uint8_t* Com_RxSig(Com_SignalIdType id) {
    return Com_Ref(COM_ROOT_RX_SIG) + COM_RX_SIG_REC_SIZE * id;
}
static inline const uint8_t* Com_RxExt(uint16_t idx) { return Com_Ref(COM_ROOT_RX_EXT) + COM_RX_EXT_REC_SIZE * idx; }
static inline const uint8_t* Com_TxSig(Com_SignalIdType id) {
    return Com_Ref(COM_ROOT_TX_SIG) + COM_TX_SIG_REC_SIZE * id;
}
static inline uint8_t* Com_RxState(PduIdType id) { return Com_Data(Com_Root16(COM_ROOT_D_RX_STATE)) + id; }
static inline uint8_t* Com_TxState(PduIdType id) { return Com_Data(Com_Root16(COM_ROOT_D_TX_STATE)) + id; }
static inline uint8_t* Com_Timer(uint32_t rootOffset, uint16_t index) {
    return Com_Data(Com_Root16(rootOffset)) + 2u * index;
}

/* Rx I-PDU state bits. */
#define COM_RX_STARTED 0x01u
#define COM_RX_DM_RUNNING 0x02u
#define COM_RX_DM_EXPIRED 0x04u
#define COM_RX_PENDING 0x08u
#define COM_RX_DM_ENABLED 0x10u
/* Tx I-PDU state bits. */
#define COM_TX_STARTED 0x01u
#define COM_TX_MINDELAY 0x02u
#define COM_TX_PERIOD 0x04u
#define COM_TX_REPETITION 0x08u
#define COM_TX_PENDING 0x10u
#define COM_TX_DEADLINE 0x20u
#define COM_TX_MODE_TRUE 0x40u
#define COM_TX_SWITCH 0x80u

/* Transmission mode codes. */
enum {
    COM_MODE_NONE = 0,
    COM_MODE_PERIODIC = 1,
    COM_MODE_DIRECT = 2,
    COM_MODE_MIXED = 3,
    COM_MODE_MIXED_N = 4,
    COM_MODE_DIRECT_N = 5
};

/* Mode code of the Tx I-PDU's current transmission mode. */
static inline uint8_t Com_TxCurrentMode(PduIdType id) {
    const uint8_t modes = Com_TxIpdu(id)[COM_TX_IPDU_MODES];
    return (*Com_TxState(id) & COM_TX_MODE_TRUE) ? (uint8_t)(modes & 0x0Fu) : (uint8_t)(modes >> 4);
}

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_COM_PRIV_H */

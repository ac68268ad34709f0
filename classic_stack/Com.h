/* Com: the communication module of the classic stack. Unpacks signals out of received I-PDUs,
 * packs written signals into the transmit I-PDUs and hands those to PduR periodically.
 *
 * Com takes no lock of its own: every call is made with the stack mutex held by the caller
 * (asr::Rte_Adaption::m_RxSignalMutex). Usable from C and C++. */
#ifndef TSRO_CLASSIC_STACK_COM_H
#define TSRO_CLASSIC_STACK_COM_H

#include <stdint.h>

#include "classic_stack/ComStack_Types.h"
#include "classic_stack/Com_Layout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t Com_SignalIdType;      /* Rx signals 0..959, Tx signals 0..107 */
typedef uint16_t Com_SignalGroupIdType; /* no signal groups in this configuration */
typedef uint16_t Com_IpduGroupIdType;   /* 0..26, bit number in an I-PDU group vector */

/* I-PDU group vector: group g is bit g % 8 of byte g / 8. */
#define COM_IPDU_GROUP_VECTOR_BYTES 7u
typedef uint8_t Com_IpduGroupVector[COM_IPDU_GROUP_VECTOR_BYTES];

typedef uint8_t Com_StatusType;
#define COM_UNINIT ((Com_StatusType)0u)
#define COM_INIT ((Com_StatusType)1u)

/* Result of the signal operations when the signal's I-PDU is stopped (value still copied). */
#define COM_SERVICE_NOT_AVAILABLE ((uint8_t)0x80u)

/* Size of the configuration image in bytes; the layout is fixed (other modules read it). */
#define COM_CONFIG_LAYOUT_SIZE COM_IMAGE_SIZE

/* The configuration image: a little-endian binary layout located by byte offsets. Outside Com,
 * two fields are read directly:
 *   Rx I-PDU of Rx signal s: uint16 at byte COM_RX_SIGNAL_PDU_OFFSET(s)
 *   Tx I-PDU of Tx signal s: uint16 at byte COM_TX_SIGNAL_PDU_OFFSET(s) */
#ifdef __cplusplus
#define COM_CONFIG_ALIGN alignas(8)
#else
#define COM_CONFIG_ALIGN _Alignas(8)
#endif
typedef struct {
    COM_CONFIG_ALIGN uint8_t Image[COM_CONFIG_LAYOUT_SIZE];
} Com_ConfigType;

#define COM_RX_SIGNAL_PDU_OFFSET(s) (COM_IMAGE_RX_SIG_TABLE + COM_RX_SIG_REC_SIZE * (uint32_t)(s) + COM_RX_SIG_IPDU)
#define COM_TX_SIGNAL_PDU_OFFSET(s) (COM_IMAGE_TX_SIG_TABLE + COM_TX_SIG_REC_SIZE * (uint32_t)(s) + COM_TX_SIG_IPDU)

/* The generated image of this system; its address goes to Com_Init. */
extern const Com_ConfigType Com_ConfigLayout;

/* Image in use (set by Com_Init) and the module's data memory (read-only view). */
extern const Com_ConfigType* Com_gConfigPtr;
extern const uint8_t* const Com_gDataMemPtr;

/* Compared with the image's root offset 12 by Com_IsValidConfig. */
extern const uint32_t Com_LcfgSignature;

/* Std_VersionInfoType is in ComStack_Types.h. */

/* ---- initialisation and I-PDU groups ---- */
void Com_Init(const Com_ConfigType* config);
void Com_DeInit(void);
Std_ReturnType Com_IsValidConfig(const Com_ConfigType* config);
void Com_ClearIpduGroupVector(uint8_t* ipduGroupVector);
void Com_SetIpduGroup(uint8_t* ipduGroupVector, Com_IpduGroupIdType ipduGroupId, boolean bitval);
void Com_IpduGroupControl(const uint8_t* ipduGroupVector, boolean initialize);
void Com_ReceptionDMControl(const uint8_t* ipduGroupVector);
Com_StatusType Com_GetStatus(void);
uint32_t Com_GetConfigurationId(void);
void Com_GetVersionInfo(Std_VersionInfoType* versioninfo);

/* ---- reception ---- */
void Com_RxIndication(PduIdType rxPduId, const PduInfoType* pduInfo);
uint8_t Com_ReceiveSignal(Com_SignalIdType signalId, void* signalDataPtr);
void Com_MainFunctionRx(void);
uint8_t Com_ReceiveSignalGroup(Com_SignalGroupIdType signalGroupId);
uint8_t Com_ReceiveSignalGroupArray(Com_SignalGroupIdType signalGroupId, uint8_t* signalGroupArrayPtr,
                                    uint16_t* signalGroupArrayLength);
void Com_ReceiveShadowSignal(Com_SignalIdType signalId, void* signalDataPtr);
uint8_t Com_ReceiveDynSignal(Com_SignalIdType signalId, void* signalDataPtr, uint16_t* length);
Com_SignalGroupIdType Com_ComXf_GetRxSGId(Com_SignalIdType signalId);
uint16_t Com_ComXf_Get_RxSignalGroupSize(Com_SignalGroupIdType signalGroupId);

/* ---- transmission ---- */
uint8_t Com_SendSignal(Com_SignalIdType signalId, const void* signalDataPtr);
void Com_SwitchIpduTxMode(PduIdType pduId, boolean mode);
void Com_MainFunctionTx(void);
void Com_TxConfirmation(PduIdType txPduId);
Std_ReturnType Com_TriggerTransmit(PduIdType txPduId, PduInfoType* pduInfo);
void Com_TriggerIPDUSend(PduIdType pduId);
void Com_MainFunctionRouteSignals(void);
uint8_t Com_SendDynSignal(Com_SignalIdType signalId, const void* signalDataPtr, uint16_t length);
uint8_t Com_SendSignalGroup(Com_SignalGroupIdType signalGroupId);
uint8_t Com_SendSignalGroupArray(Com_SignalGroupIdType signalGroupId, const uint8_t* signalGroupArrayPtr);
void Com_UpdateShadowSignal(Com_SignalIdType signalId, const void* signalDataPtr);
Com_SignalGroupIdType Com_ComXf_GetTxSGId(Com_SignalIdType signalId);
uint16_t Com_ComXf_TxPrepareBuffer(uint8_t* buffer, Com_SignalGroupIdType signalGroupId, boolean copy);

/* Entry of the Tx-error and Tx-timeout callback tables; does nothing. */
void Com_OX_TxDMDummyCbk(void);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_COM_H */

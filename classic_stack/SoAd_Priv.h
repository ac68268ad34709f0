/* Module-internal declarations of SoAd shared by its source files (SoAd.cpp, SoAd_Unused.cpp).
 * Not for use outside SoAd. */
#ifndef TSRO_CLASSIC_STACK_SOAD_PRIV_H
#define TSRO_CLASSIC_STACK_SOAD_PRIV_H

#include <stdint.h>

#include "classic_stack/SoAd.h"
#include "classic_stack/SoAd_Mem.h"

/* ---- development-error numbers (no visible effect; the Det stub drops them) ---- */
#define SOAD_MODULE_ID 56u
#define SOAD_SID_INIT 0x01u
#define SOAD_SID_RXINDICATION 0x12u
#define SOAD_SID_IFTRANSMIT 0x03u
#define SOAD_SID_COPYTXDATA 0x1Bu
#define SOAD_SID_OPENSOCON 0x08u
#define SOAD_SID_CLOSESOCON 0x09u
#define SOAD_SID_SETREMOTEADDR 0x0Bu
#define SOAD_SID_LOCALIPADDRASSIGNMENTCHG 0x13u
#define SOAD_SID_OTHER 0x30u
#define SOAD_E_NOTINIT 0x01u
#define SOAD_E_PARAM_POINTER 0x02u
#define SOAD_E_INV_ARG 0x03u
#define SOAD_E_INV_PDUHEADER_ID 0x06u
#define SOAD_E_INV_PDUID 0x07u
#define SOAD_E_INV_SOCKETID 0x08u
#define SOAD_E_INIT_FAILED 0x09u

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration given to SoAd_Init; null before. */
extern const SoAd_ConfigType* SoAd_PBcfg;
/* 1 after SoAd_Init. */
extern uint8_t SoAd_Initialised;

SoAd_SoConStateType* SoAd_Get_SoConState(uint16_t soConIdx);
const SoAd_SoConGroupCfgType* SoAd_GroupOf(uint16_t soConIdx);
void SoAd_ReportError(uint8_t serviceId, uint8_t errorId);
/* FALSE (and the error reported under serviceId) before SoAd_Init or for an unknown connection. */
boolean SoAd_CheckSoCon(SoAd_SoConIdType soConId, uint8_t serviceId);
boolean SoAd_IsAddressWildcard(const uint8_t* addr);
void SoAd_AssignRemoteAddressSoCon2SockAddrType(const SoAd_SoConStateType* state, TcpIp_SockAddrType* addr,
                                                boolean ipv6);
void SoAd_02_CleanUpSoCon(uint16_t soConIdx);
/* 4 (exact) down to 0 (no match): how well a sender matches a connection's remote address. */
uint8_t SoAd_MatchLevel(const SoAd_SoConStateType* state, const TcpIp_SockAddrType* sender);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_SOAD_PRIV_H */

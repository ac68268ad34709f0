// Exclusive areas: empty, the stack mutex held by every caller serialises the stack.
#include "classic_stack/SchM.h"

extern "C" {

// Nothing is counted or blocked here, so the calls may nest and cost only the call itself. Callers
// still pair them on each path, as SoAd_TransmitOnSoCon does before its early return; keep that
// pairing if a body is ever added.
void SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0(void) {}
void SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0(void) {}
void SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_1(void) {}
void SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_1(void) {}
void SchM_Enter_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0(void) {}
void SchM_Exit_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0(void) {}
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_0(void) {}
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_0(void) {}
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_1(void) {}
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_1(void) {}
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_2(void) {}
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_2(void) {}
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_3(void) {}
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_3(void) {}

}  // extern "C"

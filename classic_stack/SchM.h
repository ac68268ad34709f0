/* Exclusive areas of the classic-stack modules. All empty: the stack mutex held by every caller
 * is the stack's only protection. */
#ifndef TSRO_CLASSIC_STACK_SCHM_H
#define TSRO_CLASSIC_STACK_SCHM_H

#ifdef __cplusplus
extern "C" {
#endif

void SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_0(void);
void SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_0(void);
void SchM_Enter_Com_SCHM_COM_EXCLUSIVE_AREA_1(void);
void SchM_Exit_Com_SCHM_COM_EXCLUSIVE_AREA_1(void);
void SchM_Enter_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0(void);
void SchM_Exit_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0(void);
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_0(void);
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_0(void);
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_1(void);
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_1(void);
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_2(void);
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_2(void);
void SchM_Enter_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_3(void);
void SchM_Exit_TcpIp_SCHM_TCPIP_EXCLUSIVE_AREA_3(void);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_SCHM_H */

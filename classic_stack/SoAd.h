/* SoAd: the socket adaptor between the TcpIp layer and PduR. One UDP/IPv6 socket connection to
 * one peer; every PDU travels behind an 8-byte PDU header (32-bit header id, 32-bit length, both
 * big-endian). Runs under the stack mutex of its caller. Usable from C and C++. */
#ifndef TSRO_CLASSIC_STACK_SOAD_H
#define TSRO_CLASSIC_STACK_SOAD_H

#include <stdint.h>

#include "classic_stack/ComStack_Types.h"
#include "classic_stack/PduR.h"
#include "classic_stack/TcpIp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t SoAd_SoConIdType;
typedef uint8_t SoAd_SoConModeType; /* SOAD_SOCON_ONLINE 2, SOAD_SOCON_RECONNECT 1, SOAD_SOCON_OFFLINE 0 */
#define SOAD_SOCON_OFFLINE ((SoAd_SoConModeType)0u)
#define SOAD_SOCON_RECONNECT ((SoAd_SoConModeType)1u)
#define SOAD_SOCON_ONLINE ((SoAd_SoConModeType)2u)
typedef uint16_t SoAd_RoutingGroupIdType;

#define SOAD_PDU_HEADER_LENGTH 8u
#define SOAD_NONE_16 0xFFFFu
#define SOAD_NONE_8 0xFFu

/* Socket-connection flags (SoAd_SoConCfgType.Flags). */
#define SOAD_SOCON_F_AUTOMATIC_SETUP 0x0001u
#define SOAD_SOCON_F_TCP_KEEP_ALIVE 0x0002u
#define SOAD_SOCON_F_UDP_STRICT_HEADER_LEN 0x0004u
#define SOAD_SOCON_F_PDU_HEADER 0x0008u
#define SOAD_SOCON_F_TCP 0x0010u
#define SOAD_SOCON_F_TCP_ACTIVE_OPEN 0x0020u
#define SOAD_SOCON_F_ONLINE_WITHOUT_REMOTE 0x0080u
#define SOAD_SOCON_F_UDP_RETRY 0x0100u
#define SOAD_SOCON_F_NOTIFY_LOCAL_ADDR 0x0200u
#define SOAD_SOCON_F_REMOTE_CONFIGURED 0x0800u
#define SOAD_SOCON_F_KEEP_REMOTE 0x1000u
#define SOAD_SOCON_F_UDP_TX_BUFFER 0x4000u
#define SOAD_SOCON_F_IPV6 0x8000u

/* Socket connection. */
typedef struct {
    uint8_t RemoteAddr[16];    /* configured peer, network byte order */
    uint16_t RemotePort;       /* configured peer port */
    uint16_t Flags;            /* SOAD_SOCON_F_* */
    uint16_t RxBufferIdx;      /* SOAD_NONE_16: no receive buffer */
    uint16_t TxDataIdx;        /* transmit-data record */
    uint16_t NotificationMask; /* upper layers told of mode changes (bit per SoAd_NotificationAPI entry) */
    uint16_t GroupIdx;         /* socket-connection group */
    uint16_t UdpTxBufferIdx;   /* SOAD_NONE_16: no UDP transmit buffer */
    SoAd_SoConIdType SoConId;
    uint8_t PduRouteDestNum; /* PDU route destinations that use this connection */
    uint8_t PduRouteDestFirst;
    uint8_t SocketRouteNum;   /* socket routes (receive header ids) of this connection */
    uint8_t SocketRouteFirst; /* SOAD_NONE_8: none */
} SoAd_SoConCfgType;

/* Socket-connection group. */
typedef struct {
    uint32_t TcpKeepAliveInterval; /* s */
    uint32_t TcpKeepAliveTime;     /* s */
    uint16_t SoConFirst;
    uint16_t SoConNum;
    uint16_t LocalPort;
    uint16_t TcpTxLimit;   /* bytes; 0xFFFF: none */
    uint8_t FramePriority; /* SOAD_NONE_8: not set on the socket */
    uint8_t LocalAddrId;
    uint8_t TcpKeepAliveProbes;
    uint8_t UdpAliveTimeout;   /* main-function ticks; 0: no alive supervision */
    uint8_t UdpTriggerTimeout; /* main-function ticks; with a transmit buffer only */
} SoAd_SoConGroupCfgType;

#define SOAD_ROUTE_F_TP 0x01u
#define SOAD_SOCKET_ROUTE_F_ALL_SOCONS 0x02u
#define SOAD_PDU_ROUTE_F_TRIGGER_TRANSMIT 0x04u
#define SOAD_DEST_F_TRIGGER_ALWAYS 0x01u
#define SOAD_DEST_F_ALL_SOCONS 0x02u

/* Socket route: one receive header id. */
typedef struct {
    uint32_t HeaderId;
    PduIdType UpperRxId; /* PduR's receive id */
    uint16_t RoutingGroupNum;
    uint16_t RoutingGroupFirst;
    uint8_t Flags;         /* SOAD_ROUTE_F_TP, SOAD_SOCKET_ROUTE_F_ALL_SOCONS */
    uint8_t UpperLayerIdx; /* into SoAd_IfModuleAPI */
} SoAd_SocketRouteCfgType;

/* PDU route: one SoAd transmit PDU. */
typedef struct {
    PduIdType TxConfirmationId; /* the Com Tx I-PDU id, passed back on confirmation */
    uint8_t Flags;              /* SOAD_ROUTE_F_TP, SOAD_PDU_ROUTE_F_TRIGGER_TRANSMIT */
    uint8_t DestNum;
    uint8_t DestFirst;
    uint8_t UpperLayerIdx;
} SoAd_PduRouteCfgType;

/* PDU route destination: header id and connection of one transmitted PDU. */
typedef struct {
    uint32_t HeaderId;
    uint16_t RoutingGroupNum;
    uint16_t RoutingGroupFirst;
    SoAd_SoConIdType SoConId;
    uint8_t UdpTriggerTimeout; /* SOAD_NONE_8: the group's default */
    uint8_t Flags;             /* SOAD_DEST_F_* */
} SoAd_PduRouteDestCfgType;

/* The post-build configuration: table counts, the placement of each run-time region inside
 * SoAd_Mem (byte offsets, SOAD_NONE_16 when unused) and the tables. */
typedef struct SoAd_ConfigType {
    uint16_t SoConCount;
    uint16_t SoConGroupCount;
    uint16_t PduRouteCount;
    uint16_t SocketRouteCount;
    uint16_t LocalAddrCount;
    uint16_t RoutingGroupCount;
    uint16_t TcpListenSocketCount;
    uint16_t MemSocketTableOffset;  /* SoAd_SocketEntryType per connection */
    uint16_t MemSoConStateOffset;   /* SoAd_SoConStateType per connection */
    uint16_t MemTxDataOffset;       /* SoAd_TxDataType per transmit-data record */
    uint16_t MemDestStateOffset;    /* SoAd_DestStateType per PDU route destination */
    uint16_t MemLocalAddrOffset;    /* one byte: bit per local address id, set = assigned */
    uint16_t MemRoutingGroupOffset; /* one byte of routing-group bits */
    uint16_t MemTickOffset;         /* one byte: main-function tick 1..255 */
    uint16_t MemTcpListenOffset;    /* SOAD_NONE_16 here */
    uint16_t TxDataCount;
    uint16_t DestCount;
    const SoAd_SoConCfgType* SoCons;
    const SoAd_SoConGroupCfgType* SoConGroups;
    const SoAd_PduRouteCfgType* PduRoutes;
    const SoAd_PduRouteDestCfgType* PduRouteDests;
    const uint8_t* DestToPduRoute;               /* destination index to PDU route id */
    const SoAd_SocketRouteCfgType* SocketRoutes; /* sorted by header id */
    const uint8_t* InitialRoutingGroupBits;      /* null: none */
} SoAd_ConfigType;

extern const SoAd_ConfigType SoAd_Configuration;

/* ---- used by this system ---- */
void SoAd_Init(const SoAd_ConfigType* configPtr);
void SoAd_RxIndication(TcpIp_SocketIdType socketId, const TcpIp_SockAddrType* remoteAddrPtr, const uint8_t* bufPtr,
                       uint16_t length);
Std_ReturnType SoAd_IfTransmit(PduIdType txPduId, const PduInfoType* pduInfoPtr);
BufReq_ReturnType SoAd_CopyTxData(TcpIp_SocketIdType socketId, uint8_t* bufPtr, uint16_t bufLength);
Std_ReturnType SoAd_OpenSoCon(SoAd_SoConIdType soConId);
Std_ReturnType SoAd_SetRemoteAddr(SoAd_SoConIdType soConId, const TcpIp_SockAddrType* remoteAddrPtr);
void SoAd_LocalIpAddrAssignmentChg(TcpIp_LocalAddrIdType ipAddrId, TcpIp_IpAddrAssignmentType state);
void SoAd_MainFunction(void);

/* ---- the rest of the interface, never called in this system ---- */
Std_ReturnType SoAd_CloseSoCon(SoAd_SoConIdType soConId, boolean abort);
Std_ReturnType SoAd_GetSoConId(PduIdType txPduId, SoAd_SoConIdType* soConIdPtr);
Std_ReturnType SoAd_GetSoConMode(SoAd_SoConIdType soConId, SoAd_SoConModeType* modePtr);
Std_ReturnType SoAd_GetRemoteAddr(SoAd_SoConIdType soConId, TcpIp_SockAddrType* ipAddrPtr);
Std_ReturnType SoAd_ReleaseRemoteAddr(SoAd_SoConIdType soConId);
Std_ReturnType SoAd_SetUniqueRemoteAddr(SoAd_SoConIdType soConId, const TcpIp_SockAddrType* remoteAddrPtr,
                                        SoAd_SoConIdType* assignedSoConIdPtr);
Std_ReturnType SoAd_TpTransmit(PduIdType txPduId, const PduInfoType* pduInfoPtr);
Std_ReturnType SoAd_TpCancelTransmit(PduIdType txPduId);
Std_ReturnType SoAd_TpCancelReceive(PduIdType rxPduId);
Std_ReturnType SoAd_TpChangeParameter(PduIdType id, uint8_t parameter, uint16_t value);
Std_ReturnType SoAd_EnableRouting(SoAd_RoutingGroupIdType id);
Std_ReturnType SoAd_DisableRouting(SoAd_RoutingGroupIdType id);
Std_ReturnType SoAd_EnableSpecificRouting(SoAd_RoutingGroupIdType id, SoAd_SoConIdType soConId);
Std_ReturnType SoAd_DisableSpecificRouting(SoAd_RoutingGroupIdType id, SoAd_SoConIdType soConId);
Std_ReturnType SoAd_IfRoutingGroupTransmit(SoAd_RoutingGroupIdType id);
Std_ReturnType SoAd_IfSpecificRoutingGroupTransmit(SoAd_RoutingGroupIdType id, SoAd_SoConIdType soConId);
Std_ReturnType SoAd_GetLocalAddr(SoAd_SoConIdType soConId, TcpIp_SockAddrType* localAddrPtr, uint8_t* netmaskPtr,
                                 TcpIp_SockAddrType* defaultRouterPtr);
Std_ReturnType SoAd_GetPhysAddr(SoAd_SoConIdType soConId, uint8_t* physAddrPtr);
Std_ReturnType SoAd_RequestIpAddrAssignment(SoAd_SoConIdType soConId, TcpIp_IpAddrAssignmentType type,
                                            const TcpIp_SockAddrType* localIpAddrPtr, uint8_t netmask,
                                            const TcpIp_SockAddrType* defaultRouterPtr);
Std_ReturnType SoAd_ReleaseIpAddrAssignment(SoAd_SoConIdType soConId);
Std_ReturnType SoAd_ReadDhcpHostNameOption(SoAd_SoConIdType soConId, uint8_t* length, uint8_t* data);
Std_ReturnType SoAd_WriteDhcpHostNameOption(SoAd_SoConIdType soConId, uint8_t length, const uint8_t* data);
Std_ReturnType SoAd_ChangeParameter(SoAd_SoConIdType soConId, TcpIp_ParamIdType parameterId,
                                    const uint8_t* parameterValue);
void SoAd_TxConfirmation(TcpIp_SocketIdType socketId, uint16_t length);
void SoAd_TcpIpEvent(TcpIp_SocketIdType socketId, uint8_t event);
Std_ReturnType SoAd_TcpAccepted(TcpIp_SocketIdType socketId, TcpIp_SocketIdType socketIdConnected,
                                const TcpIp_SockAddrType* remoteAddrPtr);
void SoAd_TcpConnected(TcpIp_SocketIdType socketId);

/* Datagrams dropped by reception as malformed or as coming from a foreign sender, by reason;
 * each reason is logged at warn when its count reaches 1, 2, 4, 8, ... */
typedef enum {
    SOAD_RX_DROP_EMPTY = 0,       /* length 0 */
    SOAD_RX_DROP_SHORT_HEADER,    /* fewer than 8 bytes where a header must start */
    SOAD_RX_DROP_LENGTH_OVERRUN,  /* a header's length (its low 16 bits) runs past the datagram */
    SOAD_RX_DROP_NO_KNOWN_HEADER, /* no header id of the datagram is routed */
    SOAD_RX_DROP_FOREIGN_SENDER,  /* not from the connection's current peer */
    SOAD_RX_DROP_REASON_COUNT
} SoAd_RxDropReasonType;
uint64_t SoAd_GetRxDropCount(SoAd_RxDropReasonType reason);

/* Connection state of the state machine (0 offline, 1 reconnect, 3 closed, 4 online, 5 reset,
 * 6 socket closed after an error); for tests and diagnostics. */
uint8_t SoAd_GetSoConState(SoAd_SoConIdType soConId);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_SOAD_H */

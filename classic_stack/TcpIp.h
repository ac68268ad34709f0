/* TcpIp: the bottom of the classic stack. Offers SoAd the TcpIp functions it needs on one Linux
 * UDP/IPv6 socket and runs the receive thread that hands every datagram to SoAd under the stack
 * mutex. Only one socket is supported; TCP, DHCP and address management report "not supported".
 * Usable from C and C++. */
#ifndef TSRO_CLASSIC_STACK_TCPIP_H
#define TSRO_CLASSIC_STACK_TCPIP_H

#include <stdint.h>

#include "classic_stack/ComStack_Types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t TcpIp_SocketIdType; /* the socket's file descriptor */
typedef uint16_t TcpIp_DomainType;   /* TCPIP_AF_INET 0x02, TCPIP_AF_INET6 0x1c */
typedef uint8_t TcpIp_ProtocolType;  /* TCPIP_IPPROTO_TCP 6, TCPIP_IPPROTO_UDP 17 */
typedef uint8_t TcpIp_LocalAddrIdType;
typedef uint8_t TcpIp_ParamIdType;
typedef uint8_t TcpIp_IpAddrAssignmentType;

#define TCPIP_AF_INET ((TcpIp_DomainType)0x02u)
#define TCPIP_AF_INET6 ((TcpIp_DomainType)0x1cu)
#define TCPIP_IPPROTO_TCP ((TcpIp_ProtocolType)6u)
#define TCPIP_IPPROTO_UDP ((TcpIp_ProtocolType)17u)

/* Socket address record in which the driver, SoAd and TcpIp pass addresses. */
typedef struct {
    TcpIp_DomainType domain; /* TCPIP_AF_INET6 in this system */
    uint16_t port;           /* host byte order */
    uint8_t addr[16];        /* network byte order; IPv4 would use the first 4 bytes */
} TcpIp_SockAddrType;

/* Sizes of the layer's buffers: the largest datagram read, and the largest one sent. */
#define TCPIP_RX_BUFFER_SIZE 65527u
#define TCPIP_TX_BUFFER_SIZE 65536u
#define TCPIP_TX_MAX_LENGTH 65526u

void TcpIp_Init(const void* configPtr);
void TcpIp_DeInit(void);
/* The start failed before the stack's cycle ran: the de-inits that undo it find no socket and no
   receive thread, as expected, and say so at info. TcpIp_Init clears it. */
void TcpIp_NoteStartFailed(void);
void TcpIp_MainFunction(void); /* body of the receive thread; no stack cycle calls it */

Std_ReturnType TcpIp_GetSocket(TcpIp_DomainType domain, TcpIp_ProtocolType protocol, TcpIp_SocketIdType* socketIdPtr);
Std_ReturnType TcpIp_Bind(TcpIp_SocketIdType socketId, TcpIp_LocalAddrIdType localAddrId, uint16_t* portPtr);
Std_ReturnType TcpIp_UdpTransmit(TcpIp_SocketIdType socketId, const uint8_t* dataPtr,
                                 const TcpIp_SockAddrType* remoteAddrPtr, uint16_t totalLength);
Std_ReturnType TcpIp_Close(TcpIp_SocketIdType socketId, boolean abort);

/* Not supported: each logs "<name> not supported." at error (when initialised) and returns 1. */
Std_ReturnType TcpIp_ChangeParameter(TcpIp_SocketIdType socketId, TcpIp_ParamIdType parameterId,
                                     const uint8_t* parameterValue);
Std_ReturnType TcpIp_RequestIpAddrAssignment(TcpIp_LocalAddrIdType localAddrId, TcpIp_IpAddrAssignmentType type,
                                             const TcpIp_SockAddrType* localIpAddrPtr, uint8_t netmask,
                                             const TcpIp_SockAddrType* defaultRouterPtr);
Std_ReturnType TcpIp_ReleaseIpAddrAssignment(TcpIp_LocalAddrIdType localAddrId);
Std_ReturnType TcpIp_GetIpAddr(TcpIp_LocalAddrIdType localAddrId, TcpIp_SockAddrType* ipAddrPtr, uint8_t* netmaskPtr,
                               TcpIp_SockAddrType* defaultRouterPtr);
Std_ReturnType TcpIp_GetPhysAddr(TcpIp_LocalAddrIdType localAddrId, uint8_t* physAddrPtr);
Std_ReturnType TcpIp_TcpListen(TcpIp_SocketIdType socketId, uint16_t maxChannels);
Std_ReturnType TcpIp_TcpConnect(TcpIp_SocketIdType socketId, const TcpIp_SockAddrType* remoteAddrPtr);
Std_ReturnType TcpIp_TcpReceived(TcpIp_SocketIdType socketId, uint32_t length);
Std_ReturnType TcpIp_TcpTransmit(TcpIp_SocketIdType socketId, const uint8_t* dataPtr, uint32_t availableLength,
                                 boolean forceRetrieve);
Std_ReturnType TcpIp_DhcpReadOption(TcpIp_LocalAddrIdType localAddrId, uint8_t option, uint8_t* dataLength,
                                    uint8_t* dataPtr);
Std_ReturnType TcpIp_DhcpWriteOption(TcpIp_LocalAddrIdType localAddrId, uint8_t option, uint8_t dataLength,
                                     const uint8_t* dataPtr);
Std_ReturnType TcpIp_DhcpV6ReadOption(TcpIp_LocalAddrIdType localAddrId, uint16_t option, uint16_t* dataLength,
                                      uint8_t* dataPtr);
Std_ReturnType TcpIp_DhcpV6WriteOption(TcpIp_LocalAddrIdType localAddrId, uint16_t option, uint16_t dataLength,
                                       const uint8_t* dataPtr);

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_TCPIP_H */

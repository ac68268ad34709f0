/* Run-time regions of SoAd inside its byte arena SoAd_Mem. Private to SoAd and its
 * configuration, which places the regions by byte offset. */
#ifndef TSRO_CLASSIC_STACK_SOAD_MEM_H
#define TSRO_CLASSIC_STACK_SOAD_MEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SOAD_MEM_SIZE 160u

/* Socket table entry; SOAD_NONE_16 in both fields marks a free entry. */
typedef struct {
    uint16_t SocketId;
    uint16_t SoConIdx;
} SoAd_SocketEntryType;

/* First flag set of a connection. */
#define SOAD_F1_TP_RX_IN_PROGRESS 0x01u
#define SOAD_F1_PARTIAL_HEADER 0x02u
#define SOAD_F1_TX_BUFFER_PENDING 0x04u
#define SOAD_F1_SOCKET_REQUEST_FAILED 0x08u
#define SOAD_F1_TX_CONFIRMATION_PENDING 0x10u
#define SOAD_F1_TX_PENDING 0x20u
#define SOAD_F1_ERROR 0x40u
/* Second flag set. */
#define SOAD_F2_REMOTE_SET 0x01u
#define SOAD_F2_CLOSE_REQUESTED 0x02u
#define SOAD_F2_ABORT_REQUESTED 0x04u
#define SOAD_F2_TRANSMITTING 0x08u
#define SOAD_F2_EVENT_ERROR_1 0x10u
#define SOAD_F2_EVENT_ERROR_2 0x20u

/* Connection states. */
#define SOAD_STATE_OFFLINE 0u
#define SOAD_STATE_RECONNECT 1u
#define SOAD_STATE_CLOSED 3u
#define SOAD_STATE_ONLINE 4u
#define SOAD_STATE_RESET 5u
#define SOAD_STATE_ERROR_CLOSED 6u

typedef struct {
    uint8_t RemoteAddr[16];      /* current peer, network byte order */
    uint8_t ResetRemoteAddr[16]; /* what a reset restores: the configured peer, or one set while offline */
    uint16_t LocalPort;
    uint16_t RemotePort;
    uint16_t ResetRemotePort;
    uint16_t SocketId;      /* SOAD_NONE_16: none */
    uint8_t ActiveCount;    /* receptions and transmissions in progress */
    uint8_t State;          /* SOAD_STATE_* */
    uint8_t Flags1;         /* SOAD_F1_* */
    uint8_t Flags2;         /* SOAD_F2_* */
    uint8_t OpenCount;      /* open requests */
    uint8_t AliveDeadline;  /* main-function tick; 0: off */
    uint8_t HasResetRemote; /* 1: ResetRemoteAddr/Port are valid */
} SoAd_SoConStateType;

/* Transmission in progress on a connection. */
typedef struct {
    const uint8_t* DataPtr;
    uint16_t DataLength;
    uint16_t TotalLength; /* DataLength + PDU header */
    uint16_t Written;     /* header bytes already written */
    uint8_t Dest;         /* destination index; SOAD_NONE_8: none */
} SoAd_TxDataType;

#define SOAD_DEST_IDLE 0u
#define SOAD_DEST_REQUESTED 1u
#define SOAD_DEST_AWAIT_CONFIRMATION 2u
#define SOAD_DEST_FAILED_ELSEWHERE 3u
#define SOAD_DEST_BUFFERED 4u

typedef struct {
    uint16_t Value;
    uint8_t State; /* SOAD_DEST_* */
} SoAd_DestStateType;

#ifdef __cplusplus
}
#endif

#endif /* TSRO_CLASSIC_STACK_SOAD_MEM_H */

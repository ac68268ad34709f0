/* Socket adaptor: PDU headers, reception, transmission and the socket-connection state machine.
 * The operations this system never calls are in SoAd_Unused.cpp. */
#include "classic_stack/SoAd.h"

#include <cstring>

#include "ara/log/logging.h"
#include "classic_stack/Det.h"
#include "classic_stack/PX_Platform.h"
#include "classic_stack/SchM.h"
#include "classic_stack/SoAd_Mem.h"
#include "classic_stack/SoAd_Priv.h"

// Callbacks into one upper layer. A route selects its row by UpperLayerIdx, and the callers below
// test that index and the pointer before they call, so an entry may be null.
typedef struct {
    void (*TxConfirmation)(PduIdType id);
    void (*RxIndication)(PduIdType id, const PduInfoType* info);
    Std_ReturnType (*TriggerTransmit)(PduIdType id, PduInfoType* info);
} SoAd_IfModuleType;

typedef struct {
    void (*TxConfirmation)(PduIdType id, Std_ReturnType result);
    void (*RxIndication)(PduIdType id, Std_ReturnType result);
    BufReq_ReturnType (*CopyRxData)(PduIdType id, const PduInfoType* info, PduLengthType* bufferSize);
    BufReq_ReturnType (*StartOfReception)(PduIdType id, const PduInfoType* info, PduLengthType length,
                                          PduLengthType* bufferSize);
    BufReq_ReturnType (*CopyTxData)(PduIdType id, const PduInfoType* info, const RetryInfoType* retry,
                                    PduLengthType* available);
} SoAd_TpModuleType;

typedef void (*SoAd_SoConModeChgFct)(SoAd_SoConIdType soConId, SoAd_SoConModeType mode);

// The trigger-transmit entry is null, so data cannot be fetched later: SoAd_IfTransmit insists on
// a data pointer.
static const SoAd_IfModuleType SoAd_IfModuleAPI[1] = {
    {PduR_SoAdIfTxConfirmation, PduR_SoAdIfRxIndication, nullptr},
};
// Bound for UpperLayerIdx in the confirmation and reception paths; keep it equal to the number of
// rows above.
static const uint8_t SoAd_IfModuleAPISize = 1u;
/* No transport-protocol route is configured, so nothing calls these. */
[[maybe_unused]] static const SoAd_TpModuleType SoAd_TpModuleAPI[1] = {
    {PduR_SoAdTpTxConfirmation, PduR_SoAdTpRxIndication, PduR_SoAdTpCopyRxData, PduR_SoAdTpStartOfReception,
     PduR_SoAdTpCopyTxData},
};
[[maybe_unused]] static const uint8_t SoAd_TpModuleAPISize = 1u;
/* No upper layer is told of mode changes. */
static const SoAd_SoConModeChgFct* const SoAd_NotificationAPI = nullptr;
// Zero keeps the loop in SoAd_02_ULSoConModeChg from running, so the null table is not indexed.
static const uint8_t SoAd_NotificationAPISize = 0u;

/* ---- run-time data ---- */
alignas(8) static uint8_t SoAd_Mem[SOAD_MEM_SIZE];
// Set by SoAd_Init. The accessors below take their offsets from it without a null test, so the
// public functions check SoAd_Initialised before using them.
const SoAd_ConfigType* SoAd_PBcfg = nullptr;
uint8_t SoAd_Initialised = 0u;
static uint8_t SoAd_RoutingGroupTransmitMarked = 1u;

/* Drop counters of reception; reception runs under the stack mutex, so plain counters do. */
static uint64_t SoAd_RxDropCounts[SOAD_RX_DROP_REASON_COUNT];

// The run-time data is one byte array cut into regions by offsets from the configuration. This
// region has one row per connection, linking a socket id to the connection that created it;
// SOAD_NONE_16 marks a free row.
static SoAd_SocketEntryType* SoAd_Get_SocketTable(void) {
    return reinterpret_cast<SoAd_SocketEntryType*>(&SoAd_Mem[SoAd_PBcfg->MemSocketTableOffset]);
}
// Does no range check: the index must be below SoConCount.
SoAd_SoConStateType* SoAd_Get_SoConState(uint16_t soConIdx) {
    return reinterpret_cast<SoAd_SoConStateType*>(&SoAd_Mem[SoAd_PBcfg->MemSoConStateOffset]) + soConIdx;
}
static SoAd_TxDataType* SoAd_Get_SoConTxData(uint16_t txDataIdx) {
    return reinterpret_cast<SoAd_TxDataType*>(&SoAd_Mem[SoAd_PBcfg->MemTxDataOffset]) + txDataIdx;
}
// Uses the same index as PduRouteDests and DestToPduRoute, so one destination index reaches its
// configuration, its state and its route.
static SoAd_DestStateType* SoAd_Get_DestState(uint16_t destIdx) {
    return reinterpret_cast<SoAd_DestStateType*>(&SoAd_Mem[SoAd_PBcfg->MemDestStateOffset]) + destIdx;
}
// One byte with one bit per local address id, which is why ids from 8 upwards are refused or
// treated as unassigned.
static uint8_t* SoAd_Get_LocalAddrBits(void) { return &SoAd_Mem[SoAd_PBcfg->MemLocalAddrOffset]; }
static uint8_t* SoAd_Get_RoutingGroupBits(void) { return &SoAd_Mem[SoAd_PBcfg->MemRoutingGroupOffset]; }
// The tick runs from 1 to 255 and skips 0, because an AliveDeadline of 0 means that no timer runs.
static uint8_t* SoAd_Get_Tick(void) { return &SoAd_Mem[SoAd_PBcfg->MemTickOffset]; }
static uint8_t SoAd_Get_PduRouteId(uint16_t destIdx) { return SoAd_PBcfg->DestToPduRoute[destIdx]; }

void SoAd_ReportError(uint8_t serviceId, uint8_t errorId) {
    (void)Det_ASR40_ReportError(SOAD_MODULE_ID, 0u, serviceId, errorId);
}

// Indexed by the drop reason, so the order of the texts must follow the order of the reason
// values.
static const char* const SoAd_RxDropTexts[SOAD_RX_DROP_REASON_COUNT] = {
    "empty datagram",
    "datagram shorter than a PDU header",
    "PDU length runs past the datagram",
    "no known header id in the datagram",
    "datagram from an address other than the peer's",
};

/* Counts a dropped datagram; logs at warn when the count of its reason reaches a power of two,
 * so a flood of bad datagrams leaves a handful of lines. */
static void SoAd_CountRxDrop(SoAd_RxDropReasonType reason) {
    uint64_t const count = ++SoAd_RxDropCounts[reason];
    // A power of two shares no bit with its predecessor. Counts 1, 2, 4 and 8 are logged; for 6, 6
    // & 5 gives 4 and nothing is logged.
    if ((count & (count - 1u)) == 0u) {
        static ara::log::Logger& logger = ara::log::CreateLogger("SOAD", "Socket adaptor");
        logger.LogWarn() << "SoAd_RxIndication"
                         << "dropped:" << SoAd_RxDropTexts[reason]
                         << "count:" << static_cast<unsigned long long>(count);
    }
}

// Reads byte by byte, so the position in the datagram needs no alignment. Each byte is widened to
// unsigned before the shift, since a promoted signed int could overflow at 24 bits. Bytes 00 00 01
// 2C give 300.
static uint32_t SoAd_ReadBe32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// Tests all 16 bytes whatever the address family; callers judge a zero port separately.
boolean SoAd_IsAddressWildcard(const uint8_t* addr) {
    for (uint8_t i = 0u; i < 16u; ++i) {
        if (addr[i] != 0u) {
            return FALSE;
        }
    }
    return TRUE;
}

const SoAd_SoConGroupCfgType* SoAd_GroupOf(uint16_t soConIdx) {
    return &SoAd_PBcfg->SoConGroups[SoAd_PBcfg->SoCons[soConIdx].GroupIdx];
}

// One enabled group is enough, and an entry without groups is enabled at all times. With first 2
// and num 2, bits 2 and 3 are tested (masks 0x04 and 0x08); group ids from 8 upwards count as
// disabled.
static boolean SoAd_RoutingGroupsEnabled(uint16_t num, uint16_t first) {
    if (num == 0u) {
        return TRUE;
    }
    const uint8_t* bits = SoAd_Get_RoutingGroupBits();
    for (uint16_t i = 0u; i < num; ++i) {
        uint16_t const g = (uint16_t)(first + i);
        if (g < 8u && (bits[0] & (uint8_t)(1u << g)) != 0u) {
            return TRUE;
        }
    }
    return FALSE;
}

/* ---- remote address helpers ---- */

static void SoAd_AssignRemoteAddressSockAddrType2SoCon(SoAd_SoConStateType* state, const TcpIp_SockAddrType* addr) {
    // Leaves SOAD_F2_REMOTE_SET alone; SoAd_SetRemoteAddr raises that flag itself after this copy.
    PX_MemCpy64(state->RemoteAddr, addr->addr, 16u);
    state->RemotePort = addr->port;
}

void SoAd_AssignRemoteAddressSoCon2SockAddrType(const SoAd_SoConStateType* state, TcpIp_SockAddrType* addr,
                                                boolean ipv6) {
    addr->domain = ipv6 == TRUE ? TCPIP_AF_INET6 : TCPIP_AF_INET;
    addr->port = state->RemotePort;
    PX_MemCpy64(addr->addr, state->RemoteAddr, 16u);
}

/* Back to the address a reset restores, or *remote address set* cleared when there is none. */
static void SoAd_ResetRemoteAddress(uint16_t soConIdx) {
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    if (state->HasResetRemote != 0u) {
        PX_MemCpy64(state->RemoteAddr, state->ResetRemoteAddr, 16u);
        state->RemotePort = state->ResetRemotePort;
        state->Flags2 |= SOAD_F2_REMOTE_SET;
    } else {
        // With the flag cleared, the state machine opens no socket and SoAd_TxAdmitted refuses to
        // send until an address is set again.
        PX_MemBZero64(state->RemoteAddr, 16u);
        state->RemotePort = 0u;
        state->Flags2 &= (uint8_t)~SOAD_F2_REMOTE_SET;
    }
}

/* Connections with automatic setup and a wildcard in their configured address take it back
 * after a transmission; this configuration has none. */
static void SoAd_ResetWildCardSoCon(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    if ((cfg->Flags & SOAD_SOCON_F_AUTOMATIC_SETUP) != 0u &&
        (SoAd_IsAddressWildcard(cfg->RemoteAddr) == TRUE || cfg->RemotePort == 0u)) {
        SoAd_ResetRemoteAddress(soConIdx);
    }
}

// A confirmation concerns the whole PDU, so the connection of each of its destinations is
// considered, not just the one being handled.
static void SoAd_ResetWildCardSoConInPduRoute(uint8_t pduRouteId) {
    const SoAd_PduRouteCfgType* route = &SoAd_PBcfg->PduRoutes[pduRouteId];
    for (uint8_t d = 0u; d < route->DestNum; ++d) {
        SoAd_ResetWildCardSoCon(SoAd_PBcfg->PduRouteDests[route->DestFirst + d].SoConId);
    }
}

/* ---- connection life ---- */

static void SoAd_FreeSocketEntries(uint16_t soConIdx) {
    // Both fields are released together: allocation looks for a free SocketId, while the lookups
    // by socket also test SoConIdx.
    SoAd_SocketEntryType* table = SoAd_Get_SocketTable();
    for (uint16_t i = 0u; i < SoAd_PBcfg->SoConCount; ++i) {
        if (table[i].SoConIdx == soConIdx) {
            table[i].SocketId = SOAD_NONE_16;
            table[i].SoConIdx = SOAD_NONE_16;
        }
    }
}

// Puts the connection back to nothing being sent. SOAD_NONE_8 in Dest is the mark that
// SoAd_TxAdmitted reads as free. Setting the destinations idle also drops confirmations still
// awaited, so the upper layer hears nothing of those PDUs.
static void SoAd_InitSoConTxDataStructures(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    SoAd_TxDataType* tx = SoAd_Get_SoConTxData(cfg->TxDataIdx);
    tx->DataPtr = nullptr;
    tx->DataLength = 0u;
    tx->TotalLength = 0u;
    tx->Written = 0u;
    tx->Dest = SOAD_NONE_8;
    for (uint8_t d = 0u; d < cfg->PduRouteDestNum; ++d) {
        SoAd_DestStateType* dest = SoAd_Get_DestState((uint16_t)(cfg->PduRouteDestFirst + d));
        dest->Value = 0u;
        dest->State = SOAD_DEST_IDLE;
    }
}

static void SoAd_InitSoConRxDataStructures(uint16_t soConIdx) {
    /* No receive buffer is configured: only the partial-header mark belongs to reception. */
    SoAd_Get_SoConState(soConIdx)->Flags1 &= (uint8_t) ~(SOAD_F1_PARTIAL_HEADER | SOAD_F1_TP_RX_IN_PROGRESS);
}

// Run when a connection leaves the online state, before its new state is set. Socket, addresses
// and open count stay as they are.
void SoAd_02_CleanUpSoCon(uint16_t soConIdx) {
    SoAd_InitSoConTxDataStructures(soConIdx);
    SoAd_InitSoConRxDataStructures(soConIdx);
}

// Bit i of the connection's mask selects row i of the notification table.
static void SoAd_02_ULSoConModeChg(uint16_t soConIdx, SoAd_SoConModeType mode) {
    uint16_t const mask = SoAd_PBcfg->SoCons[soConIdx].NotificationMask;
    for (uint8_t i = 0u; i < SoAd_NotificationAPISize; ++i) {
        if ((mask & (uint16_t)(1u << i)) != 0u && SoAd_NotificationAPI[i] != nullptr) {
            SoAd_NotificationAPI[i](SoAd_PBcfg->SoCons[soConIdx].SoConId, mode);
        }
    }
}

static void SoAd_02_CloseSocket(uint16_t soConIdx, boolean abort) {
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    // A missing socket and a refused close are handled alike: the flag makes the state machine
    // reset the connection in its next step. The socket id is forgotten in either case.
    if (state->SocketId == SOAD_NONE_16 || TcpIp_Close(state->SocketId, abort) != E_OK) {
        state->Flags1 |= SOAD_F1_SOCKET_REQUEST_FAILED;
    }
    state->SocketId = SOAD_NONE_16;
    SoAd_FreeSocketEntries(soConIdx);
}

static void SoAd_ResetSoCon(uint16_t soConIdx, uint8_t newState) {
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    // Clearing all flags also removes the failure or close request that led here, so the same
    // transition is not taken again. It must come before SoAd_ResetRemoteAddress, which may raise
    // SOAD_F2_REMOTE_SET anew. OpenCount is kept, so a connection still wanted can open again.
    state->Flags1 = 0u;
    state->Flags2 = 0u;
    state->SocketId = SOAD_NONE_16;
    SoAd_FreeSocketEntries(soConIdx);
    SoAd_ResetRemoteAddress(soConIdx);
    state->State = newState;
}

/* Creates and binds the socket of one connection; raises *socket request failed* on failure. */
static void SoAd_RequestTcpIpSocket(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(soConIdx);
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    TcpIp_SocketIdType socketId = 0u;
    TcpIp_DomainType const domain = (cfg->Flags & SOAD_SOCON_F_IPV6) != 0u ? TCPIP_AF_INET6 : TCPIP_AF_INET;
    TcpIp_ProtocolType const protocol = (cfg->Flags & SOAD_SOCON_F_TCP) != 0u ? TCPIP_IPPROTO_TCP : TCPIP_IPPROTO_UDP;
    if (TcpIp_GetSocket(domain, protocol, &socketId) != E_OK) {
        state->Flags1 |= SOAD_F1_SOCKET_REQUEST_FAILED;
        return;
    }
    // TcpIp_Bind gets the address of a local copy, so the configured port cannot change; the value
    // left in the copy afterwards becomes the connection's local port.
    uint16_t port = group->LocalPort;
    // The socket exists by now but is not recorded anywhere yet, so it has to be closed here or
    // its id would be lost.
    if (TcpIp_Bind(socketId, group->LocalAddrId, &port) != E_OK) {
        (void)TcpIp_Close(socketId, TRUE);
        state->Flags1 |= SOAD_F1_SOCKET_REQUEST_FAILED;
        return;
    }
    // SOAD_NONE_8 means that no priority is configured. The result is ignored, so a refused
    // priority does not stop the connection.
    if (group->FramePriority != SOAD_NONE_8) {
        (void)TcpIp_ChangeParameter(socketId, 3u /* frame priority */, &group->FramePriority);
    }
    state->SocketId = socketId;
    SoAd_SocketEntryType* table = SoAd_Get_SocketTable();
    // Takes the first free row. This entry is what lets SoAd_RxIndication and SoAd_CopyTxData find
    // the connection from a socket id.
    for (uint16_t i = 0u; i < SoAd_PBcfg->SoConCount; ++i) {
        if (table[i].SocketId == SOAD_NONE_16) {
            table[i].SocketId = socketId;
            table[i].SoConIdx = soConIdx;
            break;
        }
    }
    state->LocalPort = port;
}

static void SoAd_OpenSocket(uint16_t soConIdx) {
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(soConIdx);
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    SoAd_SoConStateType* first = SoAd_Get_SoConState(group->SoConFirst);
    // Later connections of a group borrow the first one's socket if it has one. They get no row in
    // the socket table, so lookups find the creator's row and then search its group.
    if (group->SoConNum > 1u && soConIdx != group->SoConFirst && first->SocketId != SOAD_NONE_16) {
        state->SocketId = first->SocketId;
        state->LocalPort = first->LocalPort;
    } else {
        SoAd_RequestTcpIpSocket(soConIdx);
    }
    // The state advances even when the request failed. The failure flag then takes precedence in
    // the state machine's next step and sends the connection to the reset state.
    state->State = SOAD_STATE_RECONNECT;
}

static void SoAd_StartAliveSupervisionTimer(uint16_t soConIdx) {
    uint8_t const timeout = SoAd_GroupOf(soConIdx)->UdpAliveTimeout;
    // A timeout of 0 means no supervision and leaves the deadline untouched.
    if (timeout != 0u) {
        uint16_t deadline = (uint16_t)(*SoAd_Get_Tick() + timeout);
        // Wraps into 1..255 as the tick does. At tick 250 with timeout 10 the sum is 260 and the
        // deadline 5: five ticks reach 255, and five more run from 1 to 5.
        while (deadline > 255u) {
            deadline = (uint16_t)(deadline - 255u);
        }
        SoAd_Get_SoConState(soConIdx)->AliveDeadline = (uint8_t)deadline;
    }
}

static void SoAd_HandleUdpAliveTimeout(uint16_t soConIdx) {
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    // The deadline must be met exactly, so this has to run once for each tick value. A skipped
    // value would delay the timeout by a full round of 255 ticks.
    if (state->AliveDeadline == 0u || state->AliveDeadline != *SoAd_Get_Tick()) {
        return;
    }
    if (state->State == SOAD_STATE_ONLINE) {
        SoAd_02_CleanUpSoCon(soConIdx);
        state->State = SOAD_STATE_RECONNECT;
        SoAd_02_ULSoConModeChg(soConIdx, SOAD_SOCON_RECONNECT);
    }
    // Disarms the timer and gives up the learned peer, so that a connection configured with a
    // wildcard can accept a different sender again.
    state->AliveDeadline = 0u;
    SoAd_ResetRemoteAddress(soConIdx);
}

/* Transmit confirmations of one connection. */
static void SoAd_HandleTxConfirmations(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    if ((state->Flags1 & SOAD_F1_TX_CONFIRMATION_PENDING) == 0u) {
        return;
    }
    // Cleared before the walk, so a transmission made from within a confirmation callback can
    // raise it again without the mark being lost.
    state->Flags1 &= (uint8_t)~SOAD_F1_TX_CONFIRMATION_PENDING;
    boolean failedSeen = FALSE;
    for (uint8_t d = 0u; d < cfg->PduRouteDestNum; ++d) {
        uint16_t const destIdx = (uint16_t)(cfg->PduRouteDestFirst + d);
        SoAd_DestStateType* dest = SoAd_Get_DestState(destIdx);
        if (dest->State == SOAD_DEST_AWAIT_CONFIRMATION) {
            uint8_t const routeId = SoAd_Get_PduRouteId(destIdx);
            const SoAd_PduRouteCfgType* route = &SoAd_PBcfg->PduRoutes[routeId];
            boolean othersPending = FALSE;
            for (uint8_t o = 0u; o < route->DestNum; ++o) {
                uint16_t const other = (uint16_t)(route->DestFirst + o);
                uint8_t const s = SoAd_Get_DestState(other)->State;
                if (other != destIdx && (s == SOAD_DEST_AWAIT_CONFIRMATION || s == SOAD_DEST_BUFFERED)) {
                    othersPending = TRUE;
                }
            }
            if (othersPending == FALSE) {
                // Idle is set before the callback, so a state written by a new transmission from
                // inside it is not overwritten afterwards.
                dest->State = SOAD_DEST_IDLE;
                SoAd_ResetWildCardSoConInPduRoute(routeId);
                if (route->UpperLayerIdx < SoAd_IfModuleAPISize &&
                    SoAd_IfModuleAPI[route->UpperLayerIdx].TxConfirmation != nullptr) {
                    SoAd_IfModuleAPI[route->UpperLayerIdx].TxConfirmation(route->TxConfirmationId);
                }
            }
        } else if (dest->State == SOAD_DEST_FAILED_ELSEWHERE) {
            // SoAd_IfTransmit already returned E_NOT_OK for this PDU, so the destination goes idle
            // without a confirmation. The wildcard reset waits until after the loop and runs once.
            dest->State = SOAD_DEST_IDLE;
            failedSeen = TRUE;
        }
    }
    if (failedSeen == TRUE) {
        SoAd_ResetWildCardSoCon(soConIdx);
    }
}

/* At most five transitions of one connection per main function. */
static void SoAd_SoConStateMachine(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(soConIdx);
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    // The conditions are worked out anew in each step because a transition changes the flags they
    // rest on. The limit stops endless retries: from offline with a failing bind, the steps are
    // open, reset, open, reset, open, which makes three attempts in one cycle.
    for (uint8_t step = 0u; step < 5u; ++step) {
        boolean const txPending = (state->Flags1 & SOAD_F1_TX_PENDING) != 0u ? TRUE : FALSE;
        boolean const abort = (state->Flags2 & SOAD_F2_ABORT_REQUESTED) != 0u ? TRUE : FALSE;
        // A normal close waits for outstanding transmissions, an abort does not. The pending flag
        // was taken at the start of SoAd_MainFunction, so confirmations handled in this cycle let
        // the close go ahead in the next one.
        boolean const closeRequested =
            ((state->Flags2 & SOAD_F2_CLOSE_REQUESTED) != 0u && (txPending == FALSE || abort == TRUE)) ? TRUE : FALSE;
        boolean const error = ((state->Flags1 & SOAD_F1_ERROR) != 0u ||
                               (state->Flags2 & (SOAD_F2_EVENT_ERROR_1 | SOAD_F2_EVENT_ERROR_2)) != 0u)
                                  ? TRUE
                                  : FALSE;
        boolean const localAssigned =
            (group->LocalAddrId < 8u && (*SoAd_Get_LocalAddrBits() & (uint8_t)(1u << group->LocalAddrId)) != 0u)
                ? TRUE
                : FALSE;
        // Opening needs a remote address, at least one open request and an assigned local address.
        // They may arrive in any order, as each step tests all three.
        boolean const mayOpen =
            ((state->Flags2 & SOAD_F2_REMOTE_SET) != 0u && state->OpenCount > 0u && localAssigned == TRUE) ? TRUE
                                                                                                           : FALSE;
        // Without one of the two flags, a wildcard in the address or port keeps the connection in
        // reconnect until a datagram supplies the sender or SoAd_SetRemoteAddr completes the
        // address.
        boolean const remoteComplete =
            ((cfg->Flags & (SOAD_SOCON_F_ONLINE_WITHOUT_REMOTE | SOAD_SOCON_F_KEEP_REMOTE)) != 0u ||
             (SoAd_IsAddressWildcard(state->RemoteAddr) == FALSE && state->RemotePort != 0u))
                ? TRUE
                : FALSE;
        uint8_t const s = state->State;

        // The order of the branches is their priority: a close request goes before an error, an
        // error before a failed socket request, and all of them before opening or going online.
        if (closeRequested == TRUE && (s == SOAD_STATE_ONLINE || s == SOAD_STATE_RECONNECT ||
                                       s == SOAD_STATE_ERROR_CLOSED || s == SOAD_STATE_RESET)) {
            // A reset connection has already given up its socket, so it goes straight to offline;
            // SoAd_ResetSoCon clears the close request as well.
            if (s == SOAD_STATE_RESET) {
                SoAd_ResetSoCon(soConIdx, SOAD_STATE_OFFLINE);
            } else {
                if (s == SOAD_STATE_ONLINE) {
                    SoAd_02_CleanUpSoCon(soConIdx);
                }
                // The socket was already closed on the way into this state; a second close would
                // raise the failure flag.
                if (s != SOAD_STATE_ERROR_CLOSED) {
                    SoAd_02_CloseSocket(soConIdx, abort);
                }
                state->Flags2 &= (uint8_t) ~(SOAD_F2_CLOSE_REQUESTED | SOAD_F2_ABORT_REQUESTED);
                state->State = SOAD_STATE_CLOSED;
                SoAd_02_ULSoConModeChg(soConIdx, SOAD_SOCON_OFFLINE);
            }
        } else if (error == TRUE && (s == SOAD_STATE_ONLINE || s == SOAD_STATE_RECONNECT)) {
            if (s == SOAD_STATE_ONLINE) {
                SoAd_02_CleanUpSoCon(soConIdx);
            }
            // An error aborts the socket and reports reconnect to the upper layers, where a
            // requested close reports offline.
            SoAd_02_CloseSocket(soConIdx, TRUE);
            state->State = SOAD_STATE_ERROR_CLOSED;
            SoAd_02_ULSoConModeChg(soConIdx, SOAD_SOCON_RECONNECT);
        } else if ((state->Flags1 & SOAD_F1_SOCKET_REQUEST_FAILED) != 0u &&
                   (s == SOAD_STATE_CLOSED || s == SOAD_STATE_RECONNECT || s == SOAD_STATE_ONLINE ||
                    s == SOAD_STATE_ERROR_CLOSED)) {
            if (s == SOAD_STATE_ONLINE) {
                SoAd_02_CleanUpSoCon(soConIdx);
            }
            // Clears the failure flag and restores the remote address. Offline and reset can both
            // open again as soon as the opening conditions hold.
            SoAd_ResetSoCon(soConIdx, s == SOAD_STATE_CLOSED ? SOAD_STATE_OFFLINE : SOAD_STATE_RESET);
        } else if (mayOpen == TRUE && (s == SOAD_STATE_OFFLINE || s == SOAD_STATE_RESET)) {
            SoAd_OpenSocket(soConIdx);
        } else if (remoteComplete == TRUE && s == SOAD_STATE_RECONNECT) {
            state->State = SOAD_STATE_ONLINE;
            SoAd_02_ULSoConModeChg(soConIdx, SOAD_SOCON_ONLINE);
        } else {
            /* No receive buffer, TCP or UDP transmit buffer is configured: only confirmations. */
            SoAd_HandleTxConfirmations(soConIdx);
            // No transition applies any more, so the pass ends here. Confirmations are therefore
            // handled only in a settled state; a pass that uses up its five steps leaves them for
            // the next cycle.
            return;
        }
    }
}

/* ---- interface ---- */

extern "C" void SoAd_Init(const SoAd_ConfigType* configPtr) {
    // A null configuration changes nothing, so an earlier initialisation stays in force.
    if (configPtr == nullptr) {
        SoAd_ReportError(SOAD_SID_INIT, SOAD_E_INIT_FAILED);
        return;
    }
    // Must be set before the accessors are used, as they read their offsets through it.
    SoAd_PBcfg = configPtr;
    PX_MemBZero64(SoAd_Mem, sizeof SoAd_Mem);
    *SoAd_Get_Tick() = 1u;
    SoAd_SocketEntryType* table = SoAd_Get_SocketTable();
    for (uint16_t i = 0u; i < configPtr->SoConCount; ++i) {
        // The zeroed memory is not enough here: 0 would read as connection 0, so free rows need
        // their own mark.
        table[i].SocketId = SOAD_NONE_16;
        table[i].SoConIdx = SOAD_NONE_16;
    }
    for (uint16_t c = 0u; c < configPtr->SoConCount; ++c) {
        const SoAd_SoConCfgType* cfg = &configPtr->SoCons[c];
        SoAd_SoConStateType* state = SoAd_Get_SoConState(c);
        state->Flags1 = 0u;
        state->Flags2 = 0u;
        state->SocketId = SOAD_NONE_16;
        state->ActiveCount = 0u;
        state->State = SOAD_STATE_OFFLINE;
        state->AliveDeadline = 0u;
        SoAd_InitSoConTxDataStructures(c);
        // SoAd_OpenSoCon refuses connections with automatic setup, so they start with one open
        // request already counted.
        state->OpenCount = (cfg->Flags & SOAD_SOCON_F_AUTOMATIC_SETUP) != 0u ? 1u : 0u;
        state->LocalPort = SoAd_GroupOf(c)->LocalPort;
        if ((cfg->Flags & SOAD_SOCON_F_REMOTE_CONFIGURED) != 0u) {
            PX_MemCpy64(state->ResetRemoteAddr, cfg->RemoteAddr, 16u);
            state->ResetRemotePort = cfg->RemotePort;
            state->HasResetRemote = 1u;
        } else {
            state->HasResetRemote = 0u;
        }
        // Copies the reset address into the current one and raises SOAD_F2_REMOTE_SET, so it has
        // to follow both the flag clearing and the choice of the reset address above.
        SoAd_ResetRemoteAddress(c);
    }
    *SoAd_Get_LocalAddrBits() = 0u;
    *SoAd_Get_RoutingGroupBits() =
        configPtr->InitialRoutingGroupBits != nullptr ? configPtr->InitialRoutingGroupBits[0] : 0u;
    SoAd_RoutingGroupTransmitMarked = 1u;
    // Raised last: until then the public functions turn calls away, and none sees half-built
    // tables.
    SoAd_Initialised = 1u;
}

/* The socket route of a header id for a connection: its own routes (sorted by header id), then
 * the group's first connection's routes usable by every connection. */
static const SoAd_SocketRouteCfgType* SoAd_FindSocketRoute(uint16_t soConIdx, uint32_t headerId) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    if (cfg->SocketRouteFirst != SOAD_NONE_8) {
        const SoAd_SocketRouteCfgType* routes = &SoAd_PBcfg->SocketRoutes[cfg->SocketRouteFirst];
        uint16_t lo = 0u;
        uint16_t hi = cfg->SocketRouteNum;
        // With ids 10, 20, 30 and 20 wanted: mid is 1 and 20 is not below 20, so hi becomes 1; mid
        // is 0 and 10 is below 20, so lo becomes 1, the match.
        while (lo < hi) { /* first route whose header id is not below the one looked for */
            uint16_t const mid = (uint16_t)(lo + (hi - lo) / 2u);
            if (routes[mid].HeaderId < headerId) {
                lo = (uint16_t)(mid + 1u);
            } else {
                hi = mid;
            }
        }
        // If no id matches, lo may equal the route count, so the bound is tested before the
        // element is read. A match with its routing groups disabled falls through to the group's
        // shared routes.
        if (lo < cfg->SocketRouteNum && routes[lo].HeaderId == headerId &&
            SoAd_RoutingGroupsEnabled(routes[lo].RoutingGroupNum, routes[lo].RoutingGroupFirst) == TRUE) {
            return &routes[lo];
        }
    }
    uint16_t const firstIdx = SoAd_GroupOf(soConIdx)->SoConFirst;
    const SoAd_SoConCfgType* first = &SoAd_PBcfg->SoCons[firstIdx];
    // The first connection has just searched these routes as its own. For the others each entry is
    // visited, because the shared flag has to be checked along with the id.
    if (firstIdx != soConIdx && first->SocketRouteFirst != SOAD_NONE_8) {
        for (uint8_t r = 0u; r < first->SocketRouteNum; ++r) {
            const SoAd_SocketRouteCfgType* route = &SoAd_PBcfg->SocketRoutes[first->SocketRouteFirst + r];
            if ((route->Flags & SOAD_SOCKET_ROUTE_F_ALL_SOCONS) != 0u && route->HeaderId == headerId &&
                SoAd_RoutingGroupsEnabled(route->RoutingGroupNum, route->RoutingGroupFirst) == TRUE) {
                return route;
            }
        }
    }
    return nullptr;
}

/* Grades a sender against a connection's current remote address: 4 exact, 3 address equal and
 * port wildcard, 2 address wildcard and port equal, 1 both wildcard, 0 no match. */
uint8_t SoAd_MatchLevel(const SoAd_SoConStateType* state, const TcpIp_SockAddrType* sender) {
    boolean const addrWildcard = SoAd_IsAddressWildcard(state->RemoteAddr);
    boolean const portWildcard = state->RemotePort == 0u ? TRUE : FALSE;
    boolean const addrEqual = std::memcmp(state->RemoteAddr, sender->addr, 16u) == 0 ? TRUE : FALSE;
    boolean const portEqual = state->RemotePort == sender->port ? TRUE : FALSE;
    // The strictest test comes first, since the conditions can overlap: with port 0 on both sides,
    // the port is equal and a wildcard at once. A stored wildcard address with port 5000 and a
    // sender using port 5000 gives level 2.
    if (addrEqual == TRUE && portEqual == TRUE) {
        return 4u;
    }
    if (addrEqual == TRUE && portWildcard == TRUE) {
        return 3u;
    }
    if (addrWildcard == TRUE && portEqual == TRUE) {
        return 2u;
    }
    if (addrWildcard == TRUE && portWildcard == TRUE) {
        return 1u;
    }
    return 0u;
}

// Looks at the same two sources as SoAd_FindSocketRoute but ignores header ids and routing groups.
// SoAd_RxIndication uses it to pass over connections that have nothing to receive.
static boolean SoAd_HasSocketRoutes(uint16_t soConIdx) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    if (cfg->SocketRouteFirst != SOAD_NONE_8 && cfg->SocketRouteNum > 0u) {
        return TRUE;
    }
    const SoAd_SoConCfgType* first = &SoAd_PBcfg->SoCons[SoAd_GroupOf(soConIdx)->SoConFirst];
    if (first->SocketRouteFirst != SOAD_NONE_8) {
        for (uint8_t r = 0u; r < first->SocketRouteNum; ++r) {
            if ((SoAd_PBcfg->SocketRoutes[first->SocketRouteFirst + r].Flags & SOAD_SOCKET_ROUTE_F_ALL_SOCONS) != 0u) {
                return TRUE;
            }
        }
    }
    return FALSE;
}

/* A header's length: on reception only its low 16 bits (bytes 6-7) count, bytes 4-5 are
 * ignored, so a peer that fills them is still understood. */
static uint32_t SoAd_ReadPduLength(const uint8_t* header) { return SoAd_ReadBe32(&header[4]) & 0xFFFFu; }

/* Walks the PDU headers of a datagram before anything is delivered. Accepts it at the first
 * routed header id that comes before any short or overrunning PDU; unrouted ids before it are
 * reported. */
static boolean SoAd_ValidateDatagram(uint16_t soConIdx, const uint8_t* buf, uint16_t length) {
    if (length == 0u) {
        SoAd_CountRxDrop(SOAD_RX_DROP_EMPTY);
        return FALSE;
    }
    // A 32-bit position cannot wrap when a header and a PDU length of up to 65535 are added to it.
    uint32_t pos = 0u;
    while (pos < length) {
        uint32_t const remaining = (uint32_t)length - pos;
        if (remaining < SOAD_PDU_HEADER_LENGTH) {
            SoAd_CountRxDrop(SOAD_RX_DROP_SHORT_HEADER);
            return FALSE;
        }
        uint32_t const headerId = SoAd_ReadBe32(&buf[pos]);
        uint32_t const pduLength = SoAd_ReadPduLength(&buf[pos]);
        // In a 20-byte datagram whose first PDU has 4 data bytes, the second header starts at 12
        // and 8 bytes remain. Length 0 is accepted there, since 8 is not below 8; length 1 is an
        // overrun.
        if (remaining < SOAD_PDU_HEADER_LENGTH + pduLength) {
            SoAd_CountRxDrop(SOAD_RX_DROP_LENGTH_OVERRUN);
            return FALSE;
        }
        if (SoAd_FindSocketRoute(soConIdx, headerId) != nullptr) {
            return TRUE; /* what follows is checked again while it is delivered */
        }
        SoAd_ReportError(SOAD_SID_RXINDICATION, SOAD_E_INV_PDUHEADER_ID);
        pos += SOAD_PDU_HEADER_LENGTH + pduLength;
    }
    // Reached when the PDUs were all well formed but none had a route.
    SoAd_CountRxDrop(SOAD_RX_DROP_NO_KNOWN_HEADER);
    return FALSE;
}

static void SoAd_DeliverDatagram(uint16_t soConIdx, const uint8_t* buf, uint16_t length) {
    uint32_t pos = 0u;
    // The subtraction cannot go below zero, because the overrun test below stops the walk before
    // pos could pass the length. A damaged tail ends delivery quietly; the PDUs before it have
    // already been handed up.
    while ((uint32_t)length - pos >= SOAD_PDU_HEADER_LENGTH) {
        uint32_t const headerId = SoAd_ReadBe32(&buf[pos]);
        uint32_t const pduLength = SoAd_ReadPduLength(&buf[pos]);
        if ((uint32_t)length - pos < SOAD_PDU_HEADER_LENGTH + pduLength) {
            break;
        }
        const SoAd_SocketRouteCfgType* route = SoAd_FindSocketRoute(soConIdx, headerId);
        if (route != nullptr && route->UpperLayerIdx < SoAd_IfModuleAPISize &&
            SoAd_IfModuleAPI[route->UpperLayerIdx].RxIndication != nullptr) {
            PduInfoType info;
            /* Com only reads the data; the descriptor type has no const member. */
            info.SduDataPtr = const_cast<uint8_t*>(&buf[pos + SOAD_PDU_HEADER_LENGTH]);
            info.SduLength = (PduLengthType)pduLength;
            // The descriptor points straight into the caller's datagram buffer and lives on this
            // stack frame; nothing is copied here.
            SoAd_IfModuleAPI[route->UpperLayerIdx].RxIndication(route->UpperRxId, &info);
        }
        // Unrouted PDUs are stepped over by their length, so routed ones behind them are still
        // delivered.
        pos += SOAD_PDU_HEADER_LENGTH + pduLength;
    }
}

extern "C" void SoAd_RxIndication(TcpIp_SocketIdType socketId, const TcpIp_SockAddrType* remoteAddrPtr,
                                  const uint8_t* bufPtr, uint16_t length) {
    if (SoAd_Initialised == 0u) {
        SoAd_ReportError(SOAD_SID_RXINDICATION, SOAD_E_NOTINIT);
        return;
    }
    if (bufPtr == nullptr || remoteAddrPtr == nullptr) {
        SoAd_ReportError(SOAD_SID_RXINDICATION, SOAD_E_PARAM_POINTER);
        return;
    }
    const SoAd_SocketEntryType* table = SoAd_Get_SocketTable();
    uint16_t ownIdx = SOAD_NONE_16;
    for (uint16_t i = 0u; i < SoAd_PBcfg->SoConCount; ++i) {
        if (table[i].SocketId == socketId && table[i].SoConIdx != SOAD_NONE_16) {
            ownIdx = table[i].SoConIdx;
            break;
        }
    }
    // Also the outcome for a datagram that arrives after its socket was closed, since closing
    // frees the row.
    if (ownIdx == SOAD_NONE_16) {
        SoAd_ReportError(SOAD_SID_RXINDICATION, SOAD_E_INV_SOCKETID);
        return;
    }

    /* Best-matching connection of the socket's group. */
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(ownIdx);
    // If no connection matches, the socket's own connection stays chosen with level 0, so the
    // datagram is still validated and the drop is counted below.
    uint16_t chosen = ownIdx;
    uint8_t level = 0u;
    for (uint16_t c = group->SoConFirst; c < (uint16_t)(group->SoConFirst + group->SoConNum); ++c) {
        const SoAd_SoConStateType* candidate = SoAd_Get_SoConState(c);
        if (candidate->State == SOAD_STATE_OFFLINE || candidate->State == SOAD_STATE_CLOSED ||
            SoAd_HasSocketRoutes(c) == FALSE) {
            continue;
        }
        uint8_t const l = SoAd_MatchLevel(candidate, remoteAddrPtr);
        // The comparison is strict, so the first of several equal matches wins. Level 4 cannot be
        // beaten and ends the search.
        if (l > level) {
            level = l;
            chosen = c;
            if (l == 4u) {
                break;
            }
        }
    }

    SoAd_SoConStateType* state = SoAd_Get_SoConState(chosen);
    // Raised for the whole of the processing and lowered once at the end, so no return may be
    // added in between.
    ++state->ActiveCount;
    // Validation comes first, so malformed datagrams are counted even when the connection is in no
    // state to receive.
    if (SoAd_ValidateDatagram(chosen, bufPtr, length) == TRUE &&
        (state->State == SOAD_STATE_RECONNECT || state->State == SOAD_STATE_ONLINE)) {
        boolean accepted = TRUE;
        // Connections that keep their remote address take a datagram at any match level and do not
        // adopt the sender.
        if ((SoAd_PBcfg->SoCons[chosen].Flags & SOAD_SOCON_F_KEEP_REMOTE) == 0u) {
            if (level == 0u) {
                SoAd_CountRxDrop(SOAD_RX_DROP_FOREIGN_SENDER);
                accepted = FALSE;
            } else if (level < 4u) {
                // A match through a wildcard adopts the sender as the peer, so its next datagram
                // grades 4 while other senders no longer match. The alive timer started here can
                // undo that later.
                SoAd_AssignRemoteAddressSockAddrType2SoCon(state, remoteAddrPtr);
                SoAd_StartAliveSupervisionTimer(chosen);
            } else if (state->AliveDeadline != 0u) {
                // An exact match only renews a running timer, so a peer that was never learned
                // through a wildcard does not become supervised.
                SoAd_StartAliveSupervisionTimer(chosen);
            }
        }
        if (accepted == TRUE &&
            ((state->Flags2 & (SOAD_F2_CLOSE_REQUESTED | SOAD_F2_EVENT_ERROR_1 | SOAD_F2_EVENT_ERROR_2)) != 0u ||
             (state->Flags1 & (SOAD_F1_ERROR | SOAD_F1_SOCKET_REQUEST_FAILED)) != 0u)) {
            accepted = FALSE;
        }
        if (accepted == TRUE) {
            if (state->State == SOAD_STATE_RECONNECT) {
                // The connection goes online before delivery, because a reply sent from inside the
                // upper layer's callback would otherwise be refused by SoAd_TxAdmitted.
                state->State = SOAD_STATE_ONLINE;
                SoAd_02_ULSoConModeChg(chosen, SOAD_SOCON_ONLINE);
            }
            SoAd_DeliverDatagram(chosen, bufPtr, length);
        }
    }
    --state->ActiveCount;
}

/* ---- transmission ---- */

static boolean SoAd_TxAdmitted(uint16_t soConIdx, PduLengthType length) {
    // The whole group is checked, not just this connection: the group can share one socket, and
    // SoAd_CopyTxData must find exactly one sender in it.
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(soConIdx);
    for (uint16_t c = group->SoConFirst; c < (uint16_t)(group->SoConFirst + group->SoConNum); ++c) {
        if (SoAd_Get_SoConTxData(SoAd_PBcfg->SoCons[c].TxDataIdx)->Dest != SOAD_NONE_8) {
            return FALSE;
        }
    }
    /* The datagram's total length (data and header) must fit the 16-bit length. */
    if (length == 0u || length > (PduLengthType)(0xFFFFu - SOAD_PDU_HEADER_LENGTH)) {
        // The largest accepted length is 65535 - 8 = 65527. One more byte would make the total
        // 65536, which wraps to 0 in the 16-bit TotalLength.
        return FALSE;
    }
    const SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    // SOAD_F2_REMOTE_SET alone is not enough, since an address that was set may still contain a
    // wildcard.
    return (state->State == SOAD_STATE_ONLINE && (state->Flags2 & SOAD_F2_CLOSE_REQUESTED) == 0u &&
            (state->Flags1 & SOAD_F1_ERROR) == 0u &&
            (state->Flags2 & (SOAD_F2_EVENT_ERROR_1 | SOAD_F2_EVENT_ERROR_2)) == 0u &&
            SoAd_IsAddressWildcard(state->RemoteAddr) == FALSE && (state->Flags2 & SOAD_F2_REMOTE_SET) != 0u &&
            state->RemotePort != 0u)
               ? TRUE
               : FALSE;
}

/* One datagram with one PDU on one connection; E_OK when TcpIp accepted it. */
static Std_ReturnType SoAd_TransmitOnSoCon(uint16_t soConIdx, uint8_t destIdx, const PduInfoType* pduInfoPtr) {
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConIdx];
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConIdx);
    SoAd_TxDataType* tx = SoAd_Get_SoConTxData(cfg->TxDataIdx);
    SoAd_DestStateType* dest = SoAd_Get_DestState(destIdx);

    SchM_Enter_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0();
    if (SoAd_TxAdmitted(soConIdx, pduInfoPtr->SduLength) == FALSE) {
        SchM_Exit_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0();
        return E_NOT_OK;
    }
    // Only the pointer is stored. It is cleared again before this function returns, so the
    // caller's data need not outlive the call.
    tx->DataPtr = pduInfoPtr->SduDataPtr;
    tx->DataLength = pduInfoPtr->SduLength;
    tx->TotalLength = (uint16_t)(pduInfoPtr->SduLength + SOAD_PDU_HEADER_LENGTH);
    tx->Written = 0u;
    // From here on the group counts as busy, and further transmissions in it are refused until
    // Dest is cleared below.
    tx->Dest = destIdx;
    dest->State = SOAD_DEST_REQUESTED;
    ++state->ActiveCount;
    SchM_Exit_SoAd_SCHM_SOAD_EXCLUSIVE_AREA_0();

    TcpIp_SockAddrType remote;
    SoAd_AssignRemoteAddressSoCon2SockAddrType(state, &remote, (cfg->Flags & SOAD_SOCON_F_IPV6) != 0u ? TRUE : FALSE);
    // TcpIp_UdpTransmit gets no data pointer; the bytes are written by SoAd_CopyTxData, which
    // recognises the sending connection by this flag. The transmit record must therefore be
    // complete before the call.
    state->Flags2 |= SOAD_F2_TRANSMITTING;
    Std_ReturnType const result = TcpIp_UdpTransmit(state->SocketId, nullptr, &remote, tx->TotalLength);
    state->Flags2 &= (uint8_t)~SOAD_F2_TRANSMITTING;

    if (result == E_OK) {
        dest->State = SOAD_DEST_AWAIT_CONFIRMATION;
        // Acceptance only marks the confirmation as due. SoAd_MainFunction delivers it later, so
        // the upper layer is not called back from within its own transmit.
        state->Flags1 |= SOAD_F1_TX_CONFIRMATION_PENDING;
    } else {
        dest->State = SOAD_DEST_IDLE;
    }
    tx->DataPtr = nullptr;
    tx->DataLength = 0u;
    tx->TotalLength = 0u;
    tx->Written = 0u;
    tx->Dest = SOAD_NONE_8;
    --state->ActiveCount;
    return result == E_OK ? E_OK : E_NOT_OK;
}

extern "C" Std_ReturnType SoAd_IfTransmit(PduIdType txPduId, const PduInfoType* pduInfoPtr) {
    if (SoAd_Initialised == 0u) {
        SoAd_ReportError(SOAD_SID_IFTRANSMIT, SOAD_E_NOTINIT);
        return E_NOT_OK;
    }
    // The range test must stay first, as it protects the table access in the second test.
    if (txPduId >= SoAd_PBcfg->PduRouteCount || (SoAd_PBcfg->PduRoutes[txPduId].Flags & SOAD_ROUTE_F_TP) != 0u) {
        SoAd_ReportError(SOAD_SID_IFTRANSMIT, SOAD_E_INV_PDUID);
        return E_NOT_OK;
    }
    if (pduInfoPtr == nullptr || pduInfoPtr->SduDataPtr == nullptr) {
        SoAd_ReportError(SOAD_SID_IFTRANSMIT, SOAD_E_PARAM_POINTER);
        return E_NOT_OK;
    }
    const SoAd_PduRouteCfgType* route = &SoAd_PBcfg->PduRoutes[txPduId];
    boolean anyFailed = FALSE;
    boolean anySent = FALSE;
    for (uint8_t d = 0u; d < route->DestNum; ++d) {
        uint8_t const destIdx = (uint8_t)(route->DestFirst + d);
        const SoAd_PduRouteDestCfgType* dest = &SoAd_PBcfg->PduRouteDests[destIdx];
        // A destination disabled by its routing groups is skipped without counting as a failure.
        // If all are skipped, anySent stays FALSE and the result is E_NOT_OK.
        if (SoAd_RoutingGroupsEnabled(dest->RoutingGroupNum, dest->RoutingGroupFirst) == FALSE) {
            continue;
        }
        uint16_t first = dest->SoConId;
        uint16_t count = 1u;
        // Fans the PDU out to the whole group: with SoConFirst 2 and SoConNum 3 it goes to
        // connections 2, 3 and 4.
        if ((dest->Flags & SOAD_DEST_F_ALL_SOCONS) != 0u) {
            const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(dest->SoConId);
            first = group->SoConFirst;
            count = group->SoConNum;
        }
        for (uint16_t c = first; c < (uint16_t)(first + count); ++c) {
            anySent = TRUE;
            if (SoAd_TransmitOnSoCon(c, destIdx, pduInfoPtr) != E_OK) {
                anyFailed = TRUE;
            }
        }
    }
    if (anyFailed == TRUE) {
        /* Destinations of this PDU that were sent get no confirmation. */
        for (uint8_t d = 0u; d < route->DestNum; ++d) {
            SoAd_DestStateType* state = SoAd_Get_DestState((uint16_t)(route->DestFirst + d));
            if (state->State == SOAD_DEST_AWAIT_CONFIRMATION) {
                // This state is not idle, so it still counts as pending until
                // SoAd_HandleTxConfirmations sets it back to idle.
                state->State = SOAD_DEST_FAILED_ELSEWHERE;
            }
        }
    }
    // E_NOT_OK does not mean that nothing was sent: with two destinations and one failure, the
    // other datagram has gone out.
    return (anyFailed == TRUE || anySent == FALSE) ? E_NOT_OK : E_OK;
}

static void SoAd_WriteBe32(uint8_t* p, uint32_t value) {
    p[0] = (uint8_t)(value >> 24);
    p[1] = (uint8_t)(value >> 16);
    p[2] = (uint8_t)(value >> 8);
    p[3] = (uint8_t)value;
}

extern "C" BufReq_ReturnType SoAd_CopyTxData(TcpIp_SocketIdType socketId, uint8_t* bufPtr, uint16_t bufLength) {
    if (SoAd_Initialised == 0u || bufPtr == nullptr) {
        SoAd_ReportError(SOAD_SID_COPYTXDATA, SoAd_Initialised == 0u ? SOAD_E_NOTINIT : SOAD_E_PARAM_POINTER);
        return BUFREQ_E_NOT_OK;
    }
    const SoAd_SocketEntryType* table = SoAd_Get_SocketTable();
    uint16_t soConIdx = SOAD_NONE_16;
    // The row leads to the connection that created the socket. The sender may be another member of
    // its group, so the group is searched for the one that is transmitting.
    for (uint16_t i = 0u; i < SoAd_PBcfg->SoConCount && soConIdx == SOAD_NONE_16; ++i) {
        if (table[i].SocketId == socketId && table[i].SoConIdx != SOAD_NONE_16) {
            const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(table[i].SoConIdx);
            for (uint16_t c = group->SoConFirst; c < (uint16_t)(group->SoConFirst + group->SoConNum); ++c) {
                if ((SoAd_Get_SoConState(c)->Flags2 & SOAD_F2_TRANSMITTING) != 0u) {
                    soConIdx = c;
                    break;
                }
            }
        }
    }
    if (soConIdx == SOAD_NONE_16) {
        SoAd_ReportError(SOAD_SID_COPYTXDATA, SOAD_E_INV_SOCKETID);
        return BUFREQ_E_NOT_OK;
    }
    SoAd_TxDataType* tx = SoAd_Get_SoConTxData(SoAd_PBcfg->SoCons[soConIdx].TxDataIdx);
    // Needs a transmission in progress and room for the 8 header bytes; otherwise the buffer is
    // left untouched.
    if (tx->Dest == SOAD_NONE_8 || bufLength < SOAD_PDU_HEADER_LENGTH) {
        return BUFREQ_E_NOT_OK;
    }
    SoAd_WriteBe32(&bufPtr[0], SoAd_PBcfg->PduRouteDests[tx->Dest].HeaderId);
    bufPtr[4] = 0u;
    bufPtr[5] = 0u;
    // The length goes out high byte first: 300 data bytes are 0x012C, so bytes 6 and 7 become 01
    // and 2C. It fits 16 bits because SoAd_TxAdmitted limited it.
    bufPtr[6] = (uint8_t)(tx->DataLength >> 8);
    bufPtr[7] = (uint8_t)tx->DataLength;
    tx->Written = SOAD_PDU_HEADER_LENGTH;
    if (tx->DataPtr == nullptr) {
        return BUFREQ_E_NOT_OK; /* would be fetched by trigger transmit; none is configured */
    }
    // Cannot go below zero, as a buffer shorter than the header was turned away above.
    uint16_t const room = (uint16_t)(bufLength - SOAD_PDU_HEADER_LENGTH);
    uint16_t const copy = room < tx->DataLength ? room : tx->DataLength;
    PX_MemCpy64(&bufPtr[SOAD_PDU_HEADER_LENGTH], tx->DataPtr, copy);
    // Succeeds only when the buffer was filled to its last byte. With 20 data bytes, a buffer of
    // 28 is accepted; one of 30 would keep 2 unwritten bytes and is refused.
    return (uint32_t)copy + SOAD_PDU_HEADER_LENGTH == bufLength ? BUFREQ_OK : BUFREQ_E_NOT_OK;
}

/* ---- socket connections ---- */

boolean SoAd_CheckSoCon(SoAd_SoConIdType soConId, uint8_t serviceId) {
    // Must come before the range test, because SoAd_PBcfg is null until the first initialisation.
    // The service id only tells the error report which operation was called.
    if (SoAd_Initialised == 0u) {
        SoAd_ReportError(serviceId, SOAD_E_NOTINIT);
        return FALSE;
    }
    if (soConId >= SoAd_PBcfg->SoConCount) {
        SoAd_ReportError(serviceId, SOAD_E_INV_ARG);
        return FALSE;
    }
    return TRUE;
}

extern "C" Std_ReturnType SoAd_OpenSoCon(SoAd_SoConIdType soConId) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OPENSOCON) == FALSE) {
        return E_NOT_OK;
    }
    if ((SoAd_PBcfg->SoCons[soConId].Flags & SOAD_SOCON_F_AUTOMATIC_SETUP) != 0u) {
        SoAd_ReportError(SOAD_SID_OPENSOCON, SOAD_E_INV_ARG);
        return E_NOT_OK;
    }
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    // Only counts the request, stopping at 255 instead of wrapping to 0. The socket itself is
    // opened by the state machine in a later SoAd_MainFunction.
    if (state->OpenCount < 0xFFu) {
        ++state->OpenCount;
    }
    return E_OK;
}

extern "C" Std_ReturnType SoAd_CloseSoCon(SoAd_SoConIdType soConId, boolean abort) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_CLOSESOCON) == FALSE) {
        return E_NOT_OK;
    }
    if ((SoAd_PBcfg->SoCons[soConId].Flags & SOAD_SOCON_F_AUTOMATIC_SETUP) != 0u) {
        SoAd_ReportError(SOAD_SID_CLOSESOCON, SOAD_E_INV_ARG);
        return E_NOT_OK;
    }
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    if (state->OpenCount > 0u) {
        // After two opens, the first normal close sees 2 and only lowers the count; the second
        // sees 1 and requests the close. An abort requests it at any count above 0. At 0 nothing
        // happens and E_OK is still returned.
        uint8_t const previous = state->OpenCount--;
        if (abort == TRUE) {
            state->Flags2 |= (uint8_t)(SOAD_F2_CLOSE_REQUESTED | SOAD_F2_ABORT_REQUESTED);
        } else if (previous == 1u) {
            state->Flags2 |= SOAD_F2_CLOSE_REQUESTED;
        }
    }
    return E_OK;
}

extern "C" Std_ReturnType SoAd_SetRemoteAddr(SoAd_SoConIdType soConId, const TcpIp_SockAddrType* remoteAddrPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_SETREMOTEADDR) == FALSE) {
        return E_NOT_OK;
    }
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConId];
    TcpIp_DomainType const domain = (cfg->Flags & SOAD_SOCON_F_IPV6) != 0u ? TCPIP_AF_INET6 : TCPIP_AF_INET;
    // The null test stands before the domain comparison, which reads through the pointer.
    if ((cfg->Flags & SOAD_SOCON_F_AUTOMATIC_SETUP) != 0u || remoteAddrPtr == nullptr ||
        remoteAddrPtr->domain != domain) {
        SoAd_ReportError(SOAD_SID_SETREMOTEADDR, SOAD_E_INV_ARG);
        return E_NOT_OK;
    }
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    /* No receive buffer and no TCP on this configuration: nothing can be in progress. */
    SoAd_AssignRemoteAddressSockAddrType2SoCon(state, remoteAddrPtr);
    state->Flags2 |= SOAD_F2_REMOTE_SET;
    if (state->State == SOAD_STATE_OFFLINE) {
        /* Set before the connection first opens: a later reset comes back to this peer, not to
         * the configured one (else a failed first bind on the emulator would lose its peer). */
        PX_MemCpy64(state->ResetRemoteAddr, remoteAddrPtr->addr, 16u);
        state->ResetRemotePort = remoteAddrPtr->port;
        state->HasResetRemote = 1u;
    }
    boolean const wildcard =
        (SoAd_IsAddressWildcard(state->RemoteAddr) == TRUE || state->RemotePort == 0u) ? TRUE : FALSE;
    // Setting a wildcard takes an online connection back to waiting for a sender and drops its
    // awaited confirmations. A complete address brings a waiting one online at once; in the other
    // states only the address is stored.
    if (wildcard == TRUE && state->State == SOAD_STATE_ONLINE) {
        SoAd_02_CleanUpSoCon(soConId);
        state->State = SOAD_STATE_RECONNECT;
        SoAd_02_ULSoConModeChg(soConId, SOAD_SOCON_RECONNECT);
    } else if (wildcard == FALSE && state->State == SOAD_STATE_RECONNECT) {
        state->State = SOAD_STATE_ONLINE;
        SoAd_02_ULSoConModeChg(soConId, SOAD_SOCON_ONLINE);
    }
    return E_OK;
}

extern "C" void SoAd_LocalIpAddrAssignmentChg(TcpIp_LocalAddrIdType ipAddrId, TcpIp_IpAddrAssignmentType state) {
    if (SoAd_Initialised == 0u || state > 2u) {
        SoAd_ReportError(SOAD_SID_LOCALIPADDRASSIGNMENTCHG, SoAd_Initialised == 0u ? SOAD_E_NOTINIT : SOAD_E_INV_ARG);
        return;
    }
    // Ids that are not configured or have no bit in the byte are ignored without an error report.
    if (ipAddrId >= SoAd_PBcfg->LocalAddrCount || ipAddrId >= 8u) {
        return;
    }
    if (state == 2u) {
        // State 2 withdraws the address, 0 and 1 assign it. The bit is only consulted when a
        // socket is to be opened, so clearing it does not close one that is already open.
        PX_ARM_AtomicClearBit_8(SoAd_Get_LocalAddrBits(), ipAddrId);
    } else {
        PX_ARM_AtomicSetBit_8(SoAd_Get_LocalAddrBits(), ipAddrId);
    }
}

extern "C" void SoAd_MainFunction(void) {
    // Returns without an error report, so the cyclic call may run before initialisation.
    if (SoAd_Initialised == 0u) {
        return;
    }
    // Takes the pending flags of all connections before any state machine runs, so the close
    // decisions of this cycle rest on one common picture.
    for (uint16_t c = 0u; c < SoAd_PBcfg->SoConCount; ++c) {
        const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[c];
        SoAd_SoConStateType* state = SoAd_Get_SoConState(c);
        boolean pending = FALSE;
        for (uint8_t d = 0u; d < cfg->PduRouteDestNum; ++d) {
            if (SoAd_Get_DestState((uint16_t)(cfg->PduRouteDestFirst + d))->State != SOAD_DEST_IDLE) {
                pending = TRUE;
            }
        }
        if (pending == TRUE) {
            state->Flags1 |= SOAD_F1_TX_PENDING;
        } else {
            state->Flags1 &= (uint8_t)~SOAD_F1_TX_PENDING;
        }
    }
    for (uint16_t c = 0u; c < SoAd_PBcfg->SoConCount; ++c) {
        SoAd_SoConStateMachine(c);
    }
    if (SoAd_RoutingGroupTransmitMarked != 0u) {
        SoAd_RoutingGroupTransmitMarked = 0u; /* no routing group is configured */
    }
    // The tick moves on exactly once per call, from 255 to 1, and before the timeout check: a
    // timeout of 255 gives a deadline equal to the current tick, which would otherwise expire at
    // once.
    uint8_t* tick = SoAd_Get_Tick();
    *tick = *tick == 255u ? 1u : (uint8_t)(*tick + 1u);
    for (uint16_t c = 0u; c < SoAd_PBcfg->SoConCount; ++c) {
        SoAd_HandleUdpAliveTimeout(c);
    }
}

extern "C" uint8_t SoAd_GetSoConState(SoAd_SoConIdType soConId) {
    // An uninitialised stack and an unknown id both read as offline, without an error report.
    if (SoAd_Initialised == 0u || soConId >= SoAd_PBcfg->SoConCount) {
        return SOAD_STATE_OFFLINE;
    }
    return SoAd_Get_SoConState(soConId)->State;
}

extern "C" uint64_t SoAd_GetRxDropCount(SoAd_RxDropReasonType reason) {
    // An unknown reason gives 0. The counters lie outside SoAd_Mem, so SoAd_Init does not clear
    // them and they run on across a new initialisation.
    return reason < SOAD_RX_DROP_REASON_COUNT ? SoAd_RxDropCounts[reason] : 0u;
}

/* SoAd's operations this system never calls: the rest of the module's interface, kept whole so
 * that the module answers every call of its interface (most refuse). */
#include "classic_stack/PX_Platform.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/SoAd_Priv.h"
#include "classic_stack/TcpIp.h"

// Looks up connection state and settings for a caller, and passes address, DHCP and parameter
// requests down to TcpIp. The operations that work on a connection id first pass SoAd_CheckSoCon,
// because the id then indexes the configuration and state tables unchecked. Queries are answered
// from SoAd's own state; address and DHCP requests go through the connection's group, which
// supplies the local address id that TcpIp expects. TcpIp.cpp answers each of these forwarded
// calls with E_NOT_OK, so that is what the caller gets. The remaining entry points refuse without
// looking at their arguments.
extern "C" Std_ReturnType SoAd_GetSoConId(PduIdType txPduId, SoAd_SoConIdType* soConIdPtr) {
    // The order of the tests matters: SoAd_PBcfg is null before SoAd_Init, and txPduId must be in
    // range before it indexes PduRoutes. A route with no destination or with several is refused
    // too, since no single connection id would answer for it.
    if (SoAd_Initialised == 0u || soConIdPtr == nullptr || txPduId >= SoAd_PBcfg->PduRouteCount ||
        SoAd_PBcfg->PduRoutes[txPduId].DestNum != 1u) {
        SoAd_ReportError(SOAD_SID_OTHER, SOAD_E_INV_ARG);
        return E_NOT_OK;
    }
    *soConIdPtr = SoAd_PBcfg->PduRouteDests[SoAd_PBcfg->PduRoutes[txPduId].DestFirst].SoConId;
    return E_OK;
}

extern "C" Std_ReturnType SoAd_GetSoConMode(SoAd_SoConIdType soConId, SoAd_SoConModeType* modePtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE || modePtr == nullptr) {
        return E_NOT_OK;
    }
    switch (SoAd_Get_SoConState(soConId)->State) {
        case SOAD_STATE_ONLINE:
            *modePtr = SOAD_SOCON_ONLINE;
            break;
        case SOAD_STATE_RECONNECT:
        case SOAD_STATE_RESET:
        case SOAD_STATE_ERROR_CLOSED:
            *modePtr = SOAD_SOCON_RECONNECT;
            break;
        // SOAD_STATE_CLOSED ends up here together with SOAD_STATE_OFFLINE, so a caller cannot tell
        // the two apart.
        default:
            *modePtr = SOAD_SOCON_OFFLINE;
            break;
    }
    return E_OK;
}

extern "C" Std_ReturnType SoAd_GetRemoteAddr(SoAd_SoConIdType soConId, TcpIp_SockAddrType* ipAddrPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE || ipAddrPtr == nullptr) {
        return E_NOT_OK;
    }
    const SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    // Without this flag the connection has no peer to report; the caller's structure is then left
    // unwritten.
    if ((state->Flags2 & SOAD_F2_REMOTE_SET) == 0u) {
        return E_NOT_OK;
    }
    SoAd_AssignRemoteAddressSoCon2SockAddrType(
        state, ipAddrPtr, (SoAd_PBcfg->SoCons[soConId].Flags & SOAD_SOCON_F_IPV6) != 0u ? TRUE : FALSE);
    return E_OK;
}

// Puts the configured peer back in place of the current one, on UDP connections only. The source
// is the configuration and not ResetRemoteAddr, which may hold a peer set while offline.
extern "C" Std_ReturnType SoAd_ReleaseRemoteAddr(SoAd_SoConIdType soConId) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    const SoAd_SoConCfgType* cfg = &SoAd_PBcfg->SoCons[soConId];
    if ((cfg->Flags & SOAD_SOCON_F_TCP) != 0u) {
        return E_NOT_OK;
    }
    SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    PX_MemCpy64(state->RemoteAddr, cfg->RemoteAddr, 16u);
    state->RemotePort = cfg->RemotePort;
    state->Flags2 |= SOAD_F2_REMOTE_SET;
    // Only a configuration that names no peer at all, with a wildcard address and port 0, takes an
    // online connection down. With either one configured, the connection stays online and merely
    // changes its peer.
    if (SoAd_IsAddressWildcard(cfg->RemoteAddr) == TRUE && cfg->RemotePort == 0u && state->State == SOAD_STATE_ONLINE) {
        SoAd_02_CleanUpSoCon(soConId);
        // Written after the clean-up so that this is the state that stands; SoAd_GetSoConMode then
        // reports SOAD_SOCON_RECONNECT.
        state->State = SOAD_STATE_RECONNECT;
    }
    return E_OK;
}

// Finds the connection in soConId's group that best matches the given peer and returns its id,
// which may differ from soConId. The peer is written to that connection only if it does not hold
// it exactly already.
extern "C" Std_ReturnType SoAd_SetUniqueRemoteAddr(SoAd_SoConIdType soConId, const TcpIp_SockAddrType* remoteAddrPtr,
                                                   SoAd_SoConIdType* assignedSoConIdPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE || remoteAddrPtr == nullptr ||
        assignedSoConIdPtr == nullptr) {
        return E_NOT_OK;
    }
    const SoAd_SoConGroupCfgType* group = SoAd_GroupOf(soConId);
    uint16_t best = SOAD_NONE_16;
    uint8_t bestLevel = 0u;
    for (uint16_t c = group->SoConFirst; c < (uint16_t)(group->SoConFirst + group->SoConNum); ++c) {
        uint8_t const level = SoAd_MatchLevel(SoAd_Get_SoConState(c), remoteAddrPtr);
        // Strictly greater, so the lowest index wins a tie and level 0 is never chosen. Levels 2,
        // 3, 3 select the second connection; if none matches, best stays SOAD_NONE_16 and the call
        // fails.
        if (level > bestLevel) {
            bestLevel = level;
            best = c;
            if (level == 4u) {
                break;
            }
        }
    }
    if (best == SOAD_NONE_16) {
        return E_NOT_OK;
    }
    // An exact match (level 4) skips the set call. If setting the peer fails, the output id stays
    // unwritten.
    if (bestLevel < 4u && SoAd_SetRemoteAddr(best, remoteAddrPtr) != E_OK) {
        return E_NOT_OK;
    }
    *assignedSoConIdPtr = best;
    return E_OK;
}

// Common answer of the unsupported operations: the reported error tells a call before SoAd_Init
// from one after it, while the result is E_NOT_OK either way.
static Std_ReturnType SoAd_Refuse(void) {
    SoAd_ReportError(SOAD_SID_OTHER, SoAd_Initialised == 0u ? SOAD_E_NOTINIT : SOAD_E_INV_ARG);
    return E_NOT_OK;
}

extern "C" Std_ReturnType SoAd_TpTransmit(PduIdType, const PduInfoType*) { return SoAd_Refuse(); }
extern "C" Std_ReturnType SoAd_TpCancelTransmit(PduIdType) { return SoAd_Refuse(); }
extern "C" Std_ReturnType SoAd_TpCancelReceive(PduIdType) { return SoAd_Refuse(); }
// Unlike its neighbours, refuses without reporting an error.
extern "C" Std_ReturnType SoAd_TpChangeParameter(PduIdType, uint8_t, uint16_t) { return E_NOT_OK; }
extern "C" Std_ReturnType SoAd_EnableRouting(SoAd_RoutingGroupIdType) { return SoAd_Refuse(); }
extern "C" Std_ReturnType SoAd_DisableRouting(SoAd_RoutingGroupIdType) { return SoAd_Refuse(); }
extern "C" Std_ReturnType SoAd_EnableSpecificRouting(SoAd_RoutingGroupIdType, SoAd_SoConIdType) {
    return SoAd_Refuse();
}
extern "C" Std_ReturnType SoAd_DisableSpecificRouting(SoAd_RoutingGroupIdType, SoAd_SoConIdType) {
    return SoAd_Refuse();
}
extern "C" Std_ReturnType SoAd_IfRoutingGroupTransmit(SoAd_RoutingGroupIdType) { return SoAd_Refuse(); }
extern "C" Std_ReturnType SoAd_IfSpecificRoutingGroupTransmit(SoAd_RoutingGroupIdType, SoAd_SoConIdType) {
    return SoAd_Refuse();
}

// localAddrPtr->domain is an input as well as an output, so the caller must set it before the
// call.
extern "C" Std_ReturnType SoAd_GetLocalAddr(SoAd_SoConIdType soConId, TcpIp_SockAddrType* localAddrPtr,
                                            uint8_t* netmaskPtr, TcpIp_SockAddrType* defaultRouterPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE || localAddrPtr == nullptr) {
        return E_NOT_OK;
    }
    // Domain 0 asks only for the address family: it is filled in from the configuration and the
    // call succeeds without TcpIp. The address, port, netmask and router are not written.
    if (localAddrPtr->domain == 0u) {
        localAddrPtr->domain =
            (SoAd_PBcfg->SoCons[soConId].Flags & SOAD_SOCON_F_IPV6) != 0u ? TCPIP_AF_INET6 : TCPIP_AF_INET;
        return E_OK;
    }
    return TcpIp_GetIpAddr(SoAd_GroupOf(soConId)->LocalAddrId, localAddrPtr, netmaskPtr, defaultRouterPtr);
}

extern "C" Std_ReturnType SoAd_GetPhysAddr(SoAd_SoConIdType soConId, uint8_t* physAddrPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    return TcpIp_GetPhysAddr(SoAd_GroupOf(soConId)->LocalAddrId, physAddrPtr);
}

// The request applies to the local address of the group, so it concerns all connections of that
// group and not just soConId.
extern "C" Std_ReturnType SoAd_RequestIpAddrAssignment(SoAd_SoConIdType soConId, TcpIp_IpAddrAssignmentType type,
                                                       const TcpIp_SockAddrType* localIpAddrPtr, uint8_t netmask,
                                                       const TcpIp_SockAddrType* defaultRouterPtr) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    return TcpIp_RequestIpAddrAssignment(SoAd_GroupOf(soConId)->LocalAddrId, type, localIpAddrPtr, netmask,
                                         defaultRouterPtr);
}

extern "C" Std_ReturnType SoAd_ReleaseIpAddrAssignment(SoAd_SoConIdType soConId) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    return TcpIp_ReleaseIpAddrAssignment(SoAd_GroupOf(soConId)->LocalAddrId);
}

// Indexes the configuration unchecked: call it only after SoAd_CheckSoCon has accepted soConId.
static boolean SoAd_IsIpv6(SoAd_SoConIdType soConId) {
    return (SoAd_PBcfg->SoCons[soConId].Flags & SOAD_SOCON_F_IPV6) != 0u ? TRUE : FALSE;
}

extern "C" Std_ReturnType SoAd_ReadDhcpHostNameOption(SoAd_SoConIdType soConId, uint8_t* length, uint8_t* data) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    uint8_t const localAddrId = SoAd_GroupOf(soConId)->LocalAddrId;
    if (SoAd_IsIpv6(soConId) == TRUE) {
        // The DHCPv6 call works on a 16-bit length while this interface has an 8-bit one. Passing
        // the caller's pointer on would let two bytes be written into one, hence the local copy. A
        // null length starts it at 0.
        uint16_t length16 = length != nullptr ? *length : 0u;
        Std_ReturnType const result = TcpIp_DhcpV6ReadOption(localAddrId, 39u, &length16, data);
        // Copied back only on success, so a failed read leaves the caller's length as it was.
        if (result == E_OK && length != nullptr) {
            *length = (uint8_t)length16;
        }
        return result;
    }
    return TcpIp_DhcpReadOption(localAddrId, 81u, length, data);
}

extern "C" Std_ReturnType SoAd_WriteDhcpHostNameOption(SoAd_SoConIdType soConId, uint8_t length, const uint8_t* data) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    uint8_t const localAddrId = SoAd_GroupOf(soConId)->LocalAddrId;
    if (SoAd_IsIpv6(soConId) == TRUE) {
        // The 8-bit length widens to 16 bits without loss, so no local copy is needed as in the
        // read.
        return TcpIp_DhcpV6WriteOption(localAddrId, 39u, length, data);
    }
    return TcpIp_DhcpWriteOption(localAddrId, 81u, length, data);
}

extern "C" Std_ReturnType SoAd_ChangeParameter(SoAd_SoConIdType soConId, TcpIp_ParamIdType parameterId,
                                               const uint8_t* parameterValue) {
    if (SoAd_CheckSoCon(soConId, SOAD_SID_OTHER) == FALSE) {
        return E_NOT_OK;
    }
    const SoAd_SoConStateType* state = SoAd_Get_SoConState(soConId);
    // TcpIp addresses parameters by socket and not by local address, so a connection that has no
    // socket at the moment is refused.
    if (state->SocketId == SOAD_NONE_16) {
        return E_NOT_OK;
    }
    return TcpIp_ChangeParameter(state->SocketId, parameterId, parameterValue);
}

/* TCP and socket events: the TcpIp layer of this system never reports them. */
extern "C" void SoAd_TxConfirmation(TcpIp_SocketIdType, uint16_t) {}
extern "C" void SoAd_TcpIpEvent(TcpIp_SocketIdType, uint8_t) {}
// Has a result to give, so it turns the new connection down instead of silently ignoring it like
// the other events.
extern "C" Std_ReturnType SoAd_TcpAccepted(TcpIp_SocketIdType, TcpIp_SocketIdType, const TcpIp_SockAddrType*) {
    return E_NOT_OK;
}
extern "C" void SoAd_TcpConnected(TcpIp_SocketIdType) {}

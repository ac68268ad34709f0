/* Post-build configuration of the socket adaptor: one UDP/IPv6 connection to the tunnel peer.
 * Its receive header ids (socket routes) and transmit PDUs are generated from the PDU facts of the
 * communication matrix (SoAd_Routes_Cfg.h). */
#include <cstddef>

#include "classic_stack/SoAd.h"
#include "classic_stack/SoAd_Mem.h"
#include "classic_stack/SoAd_Routes_Cfg.h"
#include "classic_stack/TunnelSettings.h"
// clang-format off

namespace {
constexpr uint8_t kPeer(std::size_t i) { return asr::tunnel::kTargetPeer[i]; }
constexpr uint16_t AlignUp(std::size_t offset, std::size_t alignment) {
    return static_cast<uint16_t>((offset + alignment - 1u) / alignment * alignment);
}

/* Placement of the run-time regions inside SoAd_Mem. */
constexpr uint16_t kSocketTableOffset = 0u;
constexpr uint16_t kSoConStateOffset =
    AlignUp(kSocketTableOffset + 1u * sizeof(SoAd_SocketEntryType), alignof(SoAd_SoConStateType));
constexpr uint16_t kTxDataOffset = AlignUp(kSoConStateOffset + 1u * sizeof(SoAd_SoConStateType), alignof(SoAd_TxDataType));
constexpr uint16_t kDestStateOffset = AlignUp(kTxDataOffset + 1u * sizeof(SoAd_TxDataType), alignof(SoAd_DestStateType));
constexpr uint16_t kLocalAddrOffset =
    static_cast<uint16_t>(kDestStateOffset + SOAD_CFG_NUM_PDU_ROUTES * sizeof(SoAd_DestStateType));
constexpr uint16_t kRoutingGroupOffset = kLocalAddrOffset + 1u;
constexpr uint16_t kTickOffset = kRoutingGroupOffset + 1u;
static_assert(kTickOffset + 1u <= SOAD_MEM_SIZE, "SoAd_Mem is too small for this configuration");
}  // namespace

extern "C" {

static const SoAd_SoConCfgType SoAd_SoCons[1] = {
    {{kPeer(0), kPeer(1), kPeer(2), kPeer(3), kPeer(4), kPeer(5), kPeer(6), kPeer(7), kPeer(8), kPeer(9), kPeer(10),
      kPeer(11), kPeer(12), kPeer(13), kPeer(14), kPeer(15)},
     asr::tunnel::kPeerPort,
     SOAD_SOCON_F_IPV6 | SOAD_SOCON_F_PDU_HEADER | SOAD_SOCON_F_REMOTE_CONFIGURED,
     SOAD_NONE_16, /* no receive buffer */
     0u,           /* transmit-data record */
     0u,           /* no mode-change notification */
     0u,           /* group */
     SOAD_NONE_16, /* no UDP transmit buffer */
     0u,           /* connection id */
     SOAD_CFG_NUM_PDU_ROUTES, 0u,    /* PDU route destinations */
     SOAD_CFG_NUM_SOCKET_ROUTES, 0u}, /* socket routes */
};

static const SoAd_SoConGroupCfgType SoAd_SoConGroups[1] = {
    {0u, 0u, 0u, 1u, asr::tunnel::kLocalPort, 0xFFFFu, SOAD_NONE_8, 0u, 0u, 0u, 10u},
};

const SoAd_ConfigType SoAd_Configuration = {
    1u,   /* socket connections */
    1u,   /* socket-connection groups */
    SOAD_CFG_NUM_PDU_ROUTES,    /* PDU routes */
    SOAD_CFG_NUM_SOCKET_ROUTES, /* socket routes */
    1u,   /* local addresses */
    0u,   /* routing groups */
    0u,   /* TCP listen sockets */
    kSocketTableOffset,
    kSoConStateOffset,
    kTxDataOffset,
    kDestStateOffset,
    kLocalAddrOffset,
    kRoutingGroupOffset,
    kTickOffset,
    SOAD_NONE_16, /* no TCP listen sockets */
    1u,           /* transmit-data records */
    SOAD_CFG_NUM_PDU_ROUTES, /* destinations */
    SoAd_SoCons,
    SoAd_SoConGroups,
    SoAd_PduRoutes,
    SoAd_PduRouteDests,
    SoAd_DestToPduRoute,
    SoAd_SocketRoutes,
    nullptr,
};

}  /* extern "C" */
// clang-format on

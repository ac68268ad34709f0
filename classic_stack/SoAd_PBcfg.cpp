/* Post-build configuration of the socket adaptor: one UDP/IPv6 connection to the tunnel peer,
 * 105 receive header ids (socket routes, sorted by header id) and 20 transmit PDUs. */
#include <cstddef>

#include "classic_stack/SoAd.h"
#include "classic_stack/SoAd_Mem.h"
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
constexpr uint16_t kLocalAddrOffset = static_cast<uint16_t>(kDestStateOffset + 20u * sizeof(SoAd_DestStateType));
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
     20u, 0u,      /* PDU route destinations */
     105u, 0u},    /* socket routes */
};

static const SoAd_SoConGroupCfgType SoAd_SoConGroups[1] = {
    {0u, 0u, 0u, 1u, asr::tunnel::kLocalPort, 0xFFFFu, SOAD_NONE_8, 0u, 0u, 0u, 10u},
};

/* {header id, PduR receive id, routing groups (number, first), flags, upper layer} */
static const SoAd_SocketRouteCfgType SoAd_SocketRoutes[105] = {
    {0x00000000u,  64u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  65 */
    {0x00000002u,  90u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  91 */
    {0x0000002Fu,  67u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  68 */
    {0x00000118u,  87u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  88 */
    {0x00000201u,  65u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  66 */
    {0x00000202u,  66u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  67 */
    {0x00000203u,  68u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  69 */
    {0x00000205u,  69u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  70 */
    {0x00000207u,  70u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  71 */
    {0x00000208u,  71u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  72 */
    {0x00000209u,  72u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  73 */
    {0x0000020Au,  73u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  74 */
    {0x0000020Cu,  74u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  75 */
    {0x0000020Du,  75u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  76 */
    {0x0000020Fu,  76u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  77 */
    {0x00000211u,  77u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  78 */
    {0x00000212u,  78u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  79 */
    {0x00000213u,  79u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  80 */
    {0x00000214u,  80u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  81 */
    {0x00000215u,  81u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  82 */
    {0x00000216u,  82u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  83 */
    {0x00000217u,  83u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  84 */
    {0x00000218u,  84u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  85 */
    {0x00000219u,  85u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  86 */
    {0x0000021Au,  86u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  87 */
    {0x0000021Bu,  88u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  89 */
    {0x0000021Cu,  89u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  90 */
    {0x00000602u,  91u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  92 */
    {0x00000603u,  92u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  93 */
    {0x00000604u,  93u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  94 */
    {0x00000605u,  94u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  95 */
    {0x00000606u,  95u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  96 */
    {0x00010000u,  42u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  43 */
    {0x00010001u,  38u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  39 */
    {0x00010002u,  48u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  49 */
    {0x00010003u,  47u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  48 */
    {0x00010004u,   3u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   4 */
    {0x00010005u,  21u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  23 */
    {0x00010006u,  58u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  59 */
    {0x00010007u,   7u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   8 */
    {0x00010008u,   8u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   9 */
    {0x00010009u,   9u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  10 */
    {0x0001000Bu, 104u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  11 */
    {0x0001000Cu,  11u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  13 */
    {0x0001000Du,  36u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  37 */
    {0x0001000Eu,  37u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  38 */
    {0x0001000Fu,  60u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  61 */
    {0x00010010u,  56u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  57 */
    {0x00010011u,  54u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  55 */
    {0x00010012u,  55u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  56 */
    {0x00010013u,  52u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  53 */
    {0x00010014u,  43u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  44 */
    {0x00010015u,  35u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  36 */
    {0x00010016u,  34u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  35 */
    {0x00010017u,  41u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  42 */
    {0x00010018u,  44u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  45 */
    {0x00010019u,  50u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  51 */
    {0x0001001Au,  51u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  52 */
    {0x0001001Bu,  15u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  17 */
    {0x0001001Cu,  17u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  19 */
    {0x0001001Du,  18u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  20 */
    {0x0001001Eu,  26u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  27 */
    {0x0001001Fu,  27u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  28 */
    {0x00010020u,  28u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  29 */
    {0x00010021u,  29u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  30 */
    {0x00010023u,  39u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  40 */
    {0x00010024u,  40u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  41 */
    {0x00010026u,   0u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   1 */
    {0x00010027u,  49u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  50 */
    {0x00010028u,  12u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  14 */
    {0x00010029u,   1u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   2 */
    {0x0001002Au,  63u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  64 */
    {0x0001002Bu,  16u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  18 */
    {0x0001002Eu,   5u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   6 */
    {0x0001002Fu,  59u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  60 */
    {0x00010030u,  24u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  26 */
    {0x00010031u,  23u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  25 */
    {0x00010033u,  33u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  34 */
    {0x00010035u,  32u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  33 */
    {0x00010036u,  30u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  31 */
    {0x00010037u,   2u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   3 */
    {0x00010038u,  96u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  97 */
    {0x00010039u,  25u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   0 */
    {0x0001003Au,  53u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  54 */
    {0x0001003Bu,  10u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  12 */
    {0x0001003Cu,  13u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  15 */
    {0x0001003Du,  22u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  24 */
    {0x0001003Fu,  57u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  58 */
    {0x00010040u,  14u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  16 */
    {0x00010041u,  19u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  21 */
    {0x00010042u,  45u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  46 */
    {0x00010043u,  46u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  47 */
    {0x00010044u,   4u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   5 */
    {0x00010045u,   6u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU   7 */
    {0x00010046u,  20u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  22 */
    {0x00010047u,  97u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  98 */
    {0x00010048u,  62u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  63 */
    {0x00010049u,  98u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  99 */
    {0x0001004Au,  99u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU 100 */
    {0x0001004Bu, 100u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU 101 */
    {0x0001004Cu, 101u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU 102 */
    {0x0001004Du, 102u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU 103 */
    {0x0001004Eu, 103u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU 104 */
    {0x0001004Fu,  61u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  62 */
    {0x00010050u,  31u, 0u, 0u, 0x00u, 0u}, /* Com Rx I-PDU  32 */
};

/* Indexed by SoAd transmit PDU id: {confirmation id (Com Tx I-PDU), flags, destinations, first, upper layer} */
static const SoAd_PduRouteCfgType SoAd_PduRoutes[20] = {
    { 3u, 0x00u, 1u,  0u, 0u}, /* SoAd PDU  0 */
    {11u, 0x00u, 1u,  1u, 0u}, /* SoAd PDU  1 */
    { 4u, 0x00u, 1u,  2u, 0u}, /* SoAd PDU  2 */
    { 5u, 0x00u, 1u,  3u, 0u}, /* SoAd PDU  3 */
    { 6u, 0x00u, 1u,  4u, 0u}, /* SoAd PDU  4 */
    { 1u, 0x00u, 1u,  5u, 0u}, /* SoAd PDU  5 */
    { 2u, 0x00u, 1u,  6u, 0u}, /* SoAd PDU  6 */
    { 7u, 0x00u, 1u,  7u, 0u}, /* SoAd PDU  7 */
    { 8u, 0x00u, 1u,  8u, 0u}, /* SoAd PDU  8 */
    { 9u, 0x00u, 1u,  9u, 0u}, /* SoAd PDU  9 */
    {10u, 0x00u, 1u, 10u, 0u}, /* SoAd PDU 10 */
    { 0u, 0x00u, 1u, 11u, 0u}, /* SoAd PDU 11 */
    {16u, 0x00u, 1u, 12u, 0u}, /* SoAd PDU 12 */
    {17u, 0x00u, 1u, 13u, 0u}, /* SoAd PDU 13 */
    {18u, 0x00u, 1u, 14u, 0u}, /* SoAd PDU 14 */
    {19u, 0x00u, 1u, 15u, 0u}, /* SoAd PDU 15 */
    {12u, 0x00u, 1u, 16u, 0u}, /* SoAd PDU 16 */
    {13u, 0x00u, 1u, 17u, 0u}, /* SoAd PDU 17 */
    {14u, 0x00u, 1u, 18u, 0u}, /* SoAd PDU 18 */
    {15u, 0x00u, 1u, 19u, 0u}, /* SoAd PDU 19 */
};

/* {header id, routing groups (number, first), connection, UDP trigger timeout, flags} */
static const SoAd_PduRouteDestCfgType SoAd_PduRouteDests[20] = {
    {0x00000404u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS | SOAD_DEST_F_ALL_SOCONS}, /* Com Tx I-PDU  3 */
    {0x000001F6u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS | SOAD_DEST_F_ALL_SOCONS}, /* Com Tx I-PDU 11 */
    {0x00000408u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS | SOAD_DEST_F_ALL_SOCONS}, /* Com Tx I-PDU  4 */
    {0x00000409u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS | SOAD_DEST_F_ALL_SOCONS}, /* Com Tx I-PDU  5 */
    {0x0000040Au, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS | SOAD_DEST_F_ALL_SOCONS}, /* Com Tx I-PDU  6 */
    {0x00000401u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  1 */
    {0x00000403u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  2 */
    {0x00000035u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  7 */
    {0x00000032u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  8 */
    {0x00000034u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  9 */
    {0x00000033u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 10 */
    {0x00000001u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU  0 */
    {0x0000040Bu, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 16 */
    {0x0000040Cu, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 17 */
    {0x0000040Du, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 18 */
    {0x0000040Eu, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 19 */
    {0x00000402u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 12 */
    {0x00000405u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 13 */
    {0x00000406u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 14 */
    {0x00000407u, 0u, 0u, 0u, 0xFFu, SOAD_DEST_F_TRIGGER_ALWAYS}, /* Com Tx I-PDU 15 */
};

static const uint8_t SoAd_DestToPduRoute[20] = {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u,
                                                10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u};

const SoAd_ConfigType SoAd_Configuration = {
    1u,   /* socket connections */
    1u,   /* socket-connection groups */
    20u,  /* PDU routes */
    105u, /* socket routes */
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
    20u,          /* destinations */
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

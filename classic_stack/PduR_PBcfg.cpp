/* Post-build configuration of the PDU router. Routes are {target PDU id, module}; module 0 is
 * Com and 1 is SoAd (see PduR_IfModuleAPI). */
#include "classic_stack/PduR.h"

#include "classic_stack/PX_Platform.h"
// clang-format off

extern "C" {

const uint32_t PduR_LcfgSignature = 0x4C434631u; /* "LCF1" */

/* SoAd to Com, indexed by PduR's receive id (0..104): the Com Rx I-PDU id. */
static const PduR_RouteType PduR_SoAdRxRoutes[105] = {
    {  1u, 0u}, /* PduR Rx   0 */
    {  2u, 0u}, /* PduR Rx   1 */
    {  3u, 0u}, /* PduR Rx   2 */
    {  4u, 0u}, /* PduR Rx   3 */
    {  5u, 0u}, /* PduR Rx   4 */
    {  6u, 0u}, /* PduR Rx   5 */
    {  7u, 0u}, /* PduR Rx   6 */
    {  8u, 0u}, /* PduR Rx   7 */
    {  9u, 0u}, /* PduR Rx   8 */
    { 10u, 0u}, /* PduR Rx   9 */
    { 12u, 0u}, /* PduR Rx  10 */
    { 13u, 0u}, /* PduR Rx  11 */
    { 14u, 0u}, /* PduR Rx  12 */
    { 15u, 0u}, /* PduR Rx  13 */
    { 16u, 0u}, /* PduR Rx  14 */
    { 17u, 0u}, /* PduR Rx  15 */
    { 18u, 0u}, /* PduR Rx  16 */
    { 19u, 0u}, /* PduR Rx  17 */
    { 20u, 0u}, /* PduR Rx  18 */
    { 21u, 0u}, /* PduR Rx  19 */
    { 22u, 0u}, /* PduR Rx  20 */
    { 23u, 0u}, /* PduR Rx  21 */
    { 24u, 0u}, /* PduR Rx  22 */
    { 25u, 0u}, /* PduR Rx  23 */
    { 26u, 0u}, /* PduR Rx  24 */
    {  0u, 0u}, /* PduR Rx  25 */
    { 27u, 0u}, /* PduR Rx  26 */
    { 28u, 0u}, /* PduR Rx  27 */
    { 29u, 0u}, /* PduR Rx  28 */
    { 30u, 0u}, /* PduR Rx  29 */
    { 31u, 0u}, /* PduR Rx  30 */
    { 32u, 0u}, /* PduR Rx  31 */
    { 33u, 0u}, /* PduR Rx  32 */
    { 34u, 0u}, /* PduR Rx  33 */
    { 35u, 0u}, /* PduR Rx  34 */
    { 36u, 0u}, /* PduR Rx  35 */
    { 37u, 0u}, /* PduR Rx  36 */
    { 38u, 0u}, /* PduR Rx  37 */
    { 39u, 0u}, /* PduR Rx  38 */
    { 40u, 0u}, /* PduR Rx  39 */
    { 41u, 0u}, /* PduR Rx  40 */
    { 42u, 0u}, /* PduR Rx  41 */
    { 43u, 0u}, /* PduR Rx  42 */
    { 44u, 0u}, /* PduR Rx  43 */
    { 45u, 0u}, /* PduR Rx  44 */
    { 46u, 0u}, /* PduR Rx  45 */
    { 47u, 0u}, /* PduR Rx  46 */
    { 48u, 0u}, /* PduR Rx  47 */
    { 49u, 0u}, /* PduR Rx  48 */
    { 50u, 0u}, /* PduR Rx  49 */
    { 51u, 0u}, /* PduR Rx  50 */
    { 52u, 0u}, /* PduR Rx  51 */
    { 53u, 0u}, /* PduR Rx  52 */
    { 54u, 0u}, /* PduR Rx  53 */
    { 55u, 0u}, /* PduR Rx  54 */
    { 56u, 0u}, /* PduR Rx  55 */
    { 57u, 0u}, /* PduR Rx  56 */
    { 58u, 0u}, /* PduR Rx  57 */
    { 59u, 0u}, /* PduR Rx  58 */
    { 60u, 0u}, /* PduR Rx  59 */
    { 61u, 0u}, /* PduR Rx  60 */
    { 62u, 0u}, /* PduR Rx  61 */
    { 63u, 0u}, /* PduR Rx  62 */
    { 64u, 0u}, /* PduR Rx  63 */
    { 65u, 0u}, /* PduR Rx  64 */
    { 66u, 0u}, /* PduR Rx  65 */
    { 67u, 0u}, /* PduR Rx  66 */
    { 68u, 0u}, /* PduR Rx  67 */
    { 69u, 0u}, /* PduR Rx  68 */
    { 70u, 0u}, /* PduR Rx  69 */
    { 71u, 0u}, /* PduR Rx  70 */
    { 72u, 0u}, /* PduR Rx  71 */
    { 73u, 0u}, /* PduR Rx  72 */
    { 74u, 0u}, /* PduR Rx  73 */
    { 75u, 0u}, /* PduR Rx  74 */
    { 76u, 0u}, /* PduR Rx  75 */
    { 77u, 0u}, /* PduR Rx  76 */
    { 78u, 0u}, /* PduR Rx  77 */
    { 79u, 0u}, /* PduR Rx  78 */
    { 80u, 0u}, /* PduR Rx  79 */
    { 81u, 0u}, /* PduR Rx  80 */
    { 82u, 0u}, /* PduR Rx  81 */
    { 83u, 0u}, /* PduR Rx  82 */
    { 84u, 0u}, /* PduR Rx  83 */
    { 85u, 0u}, /* PduR Rx  84 */
    { 86u, 0u}, /* PduR Rx  85 */
    { 87u, 0u}, /* PduR Rx  86 */
    { 88u, 0u}, /* PduR Rx  87 */
    { 89u, 0u}, /* PduR Rx  88 */
    { 90u, 0u}, /* PduR Rx  89 */
    { 91u, 0u}, /* PduR Rx  90 */
    { 92u, 0u}, /* PduR Rx  91 */
    { 93u, 0u}, /* PduR Rx  92 */
    { 94u, 0u}, /* PduR Rx  93 */
    { 95u, 0u}, /* PduR Rx  94 */
    { 96u, 0u}, /* PduR Rx  95 */
    { 97u, 0u}, /* PduR Rx  96 */
    { 98u, 0u}, /* PduR Rx  97 */
    { 99u, 0u}, /* PduR Rx  98 */
    {100u, 0u}, /* PduR Rx  99 */
    {101u, 0u}, /* PduR Rx 100 */
    {102u, 0u}, /* PduR Rx 101 */
    {103u, 0u}, /* PduR Rx 102 */
    {104u, 0u}, /* PduR Rx 103 */
    { 11u, 0u}, /* PduR Rx 104 */
};

/* SoAd to Com, indexed by the confirmation id (= Com Tx I-PDU id). */
static const PduR_RouteType PduR_SoAdTxConfRoutes[20] = {
    { 0u, 0u},
    { 1u, 0u},
    { 2u, 0u},
    { 3u, 0u},
    { 4u, 0u},
    { 5u, 0u},
    { 6u, 0u},
    { 7u, 0u},
    { 8u, 0u},
    { 9u, 0u},
    {10u, 0u},
    {11u, 0u},
    {12u, 0u},
    {13u, 0u},
    {14u, 0u},
    {15u, 0u},
    {16u, 0u},
    {17u, 0u},
    {18u, 0u},
    {19u, 0u},
};

/* Com to SoAd, indexed by the Com Tx I-PDU id: the SoAd transmit PDU id. */
static const PduR_RouteType PduR_ComTxRoutes[20] = {
    {11u, 1u}, /* Com Tx I-PDU  0 */
    { 5u, 1u}, /* Com Tx I-PDU  1 */
    { 6u, 1u}, /* Com Tx I-PDU  2 */
    { 0u, 1u}, /* Com Tx I-PDU  3 */
    { 2u, 1u}, /* Com Tx I-PDU  4 */
    { 3u, 1u}, /* Com Tx I-PDU  5 */
    { 4u, 1u}, /* Com Tx I-PDU  6 */
    { 7u, 1u}, /* Com Tx I-PDU  7 */
    { 8u, 1u}, /* Com Tx I-PDU  8 */
    { 9u, 1u}, /* Com Tx I-PDU  9 */
    {10u, 1u}, /* Com Tx I-PDU 10 */
    { 1u, 1u}, /* Com Tx I-PDU 11 */
    {16u, 1u}, /* Com Tx I-PDU 12 */
    {17u, 1u}, /* Com Tx I-PDU 13 */
    {18u, 1u}, /* Com Tx I-PDU 14 */
    {19u, 1u}, /* Com Tx I-PDU 15 */
    {12u, 1u}, /* Com Tx I-PDU 16 */
    {13u, 1u}, /* Com Tx I-PDU 17 */
    {14u, 1u}, /* Com Tx I-PDU 18 */
    {15u, 1u}, /* Com Tx I-PDU 19 */
};

static const PduR_LoIfTableType PduR_LoIfTables[1] = {
    {PduR_SoAdRxRoutes, PduR_SoAdTxConfRoutes, 105u, 20u},
};

static const PduR_UpIfTableType PduR_UpIfTables[1] = {
    {PduR_ComTxRoutes, 20u},
};

static const PduR_LoTpTableType PduR_LoTpTables[1] = {
    {nullptr, nullptr, 0u, 0u},
};

const PduR_PBConfigType PduR_ConfigLayout = {
    PX_PLATFORM_SIGNATURE_LE64,
    PDUR_INTERFACE_SIGNATURE,
    PDUR_LAYOUT_SIGNATURE,
    0x4C434631u, /* == PduR_LcfgSignature */
    nullptr,
    nullptr,
    PduR_LoIfTables,
    PduR_UpIfTables,
    PduR_LoTpTables,
    0u,
};

}  /* extern "C" */
// clang-format on

/* Post-build configuration of the PDU router. Routes are {target PDU id, module}; module 0 is
 * Com and 1 is SoAd (see PduR_IfModuleAPI). The route tables are generated from the PDU facts of
 * the communication matrix (PduR_Routes_Cfg.h). */
#include "classic_stack/PduR.h"

#include "classic_stack/PX_Platform.h"
#include "classic_stack/PduR_Routes_Cfg.h"
// clang-format off

extern "C" {

const uint32_t PduR_LcfgSignature = 0x4C434631u; /* "LCF1" */

static const PduR_LoIfTableType PduR_LoIfTables[1] = {
    {PduR_SoAdRxRoutes, PduR_SoAdTxConfRoutes, PDUR_CFG_NUM_RX_ROUTES, PDUR_CFG_NUM_TX_ROUTES},
};

static const PduR_UpIfTableType PduR_UpIfTables[1] = {
    {PduR_ComTxRoutes, PDUR_CFG_NUM_TX_ROUTES},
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

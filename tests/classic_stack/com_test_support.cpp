#include "com_test_support.h"

#include "classic_stack/PduR_Com.h"

namespace com_test {
std::vector<Sent> g_sent;
std::vector<Received> g_received;
uint16_t g_cycle = 0;
}  // namespace com_test

// Test double of the router: records what Com hands down. The real PduR is not linked into
// these executables (nothing in them needs another PduR symbol).
extern "C" Std_ReturnType PduR_ComTransmit(PduIdType txPduId, const PduInfoType* pduInfo) {
    com_test::g_sent.push_back({txPduId,
                                std::vector<uint8_t>(pduInfo->SduDataPtr, pduInfo->SduDataPtr + pduInfo->SduLength),
                                com_test::g_cycle});
    return E_OK;
}

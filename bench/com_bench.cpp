// Com hot paths: reception of one 64-byte I-PDU with all its signals read, and one Tx cycle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/PduR_Com.h"
#include "classic_stack/Rte_Adaption.h"

namespace {

void StartCom() {
    Com_Init(&Com_ConfigLayout);
    Com_IpduGroupVector v{};
    for (const auto g : asr::kStartedIpduGroups) Com_SetIpduGroup(v, g, TRUE);
    Com_IpduGroupControl(v, TRUE);
}

// Rx I-PDU 45: 64 bytes, signals 336-398.
void BM_RxIndicationAndReadAll64(benchmark::State& state) {
    StartCom();
    std::vector<uint8_t> pdu(64);
    for (size_t i = 0; i < pdu.size(); ++i) pdu[i] = static_cast<uint8_t>(i * 37u);
    PduInfoType info{pdu.data(), 64};
    uint32_t value = 0;
    for (auto _ : state) {
        Com_RxIndication(45, &info);
        for (Com_SignalIdType s = 336; s <= 398; ++s) {
            Com_ReceiveSignal(s, &value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RxIndicationAndReadAll64);

// One Com_MainFunctionTx per iteration: 20 I-PDUs, all sent every 10th cycle.
void BM_MainFunctionTx(benchmark::State& state) {
    StartCom();
    for (auto _ : state) {
        Com_MainFunctionTx();
        Com_MainFunctionRx();  // advances the tick, as the stack cycle does
    }
}
BENCHMARK(BM_MainFunctionTx);

}  // namespace

// The benchmark measures Com alone: the router accepts and drops.
extern "C" Std_ReturnType PduR_ComTransmit(PduIdType, const PduInfoType* info) {
    benchmark::DoNotOptimize(info->SduDataPtr[0]);
    return E_OK;
}

BENCHMARK_MAIN();

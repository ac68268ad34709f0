// One reception of PDU 69 (BlinkingLight: 15 records, 45 mappers) from Com_RxIndication through
// the receive callout, the map, the service and its serialiser to the notification a subscriber
// holds. The in-process runtime delivers synchronously, so the sink has it when Com returns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ara/log/logging.h"
#include "classic_stack/Com.h"
#include "classic_stack/Rte_Adaption.h"
#include "core/service_roster.h"
#include "core/signal_to_service_map.h"
#include "rk/com/transport/in_process_client.h"

namespace {

using namespace std::chrono_literals;

constexpr PduIdType kFlasherPdu = 69;

// The process as the gateway runs it: Com started, every service built, offered and registered
// (PDU 69 also feeds AntiTheftSystem, as in the product), one in-process subscriber on
// BlinkingLight.blinkingModes. Built once: the services stay offered for the process's life.
struct Gateway {
    Gateway() {
        // Warn, so construction and teardown stay quiet; the hot path logs at debug only.
        ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kWarn, ara::log::LogMode::kRemote, "");
        Com_Init(&Com_ConfigLayout);
        Com_IpduGroupVector groups{};
        Com_ClearIpduGroupVector(groups);
        for (std::uint16_t g : std::initializer_list<std::uint16_t>{26, 16, 5, 18, 14, 3, 12, 7, 25, 22, 24})
            Com_SetIpduGroup(groups, g, TRUE);
        Com_IpduGroupControl(groups, TRUE);
        map = std::make_unique<SignalToServiceMap>(service_roster::kSomeIp);
        sink = client.subscribe(0);  // blinkingModes
        (void)sink->next(2s);        // the current value comes first
        // Learn the serialised form of both payloads; Com is left holding payload 1.
        for (unsigned n = 0; n < 2; ++n) {
            Receive(payloads[n]);
            if (auto got = sink->next(0ms)) expected[n] = std::move(*got);
        }
        current = 1;
    }

    // One reception under the stack mutex, as the receive thread does it.
    void Receive(std::vector<std::uint8_t>& pdu) {
        PduInfoType info{pdu.data(), static_cast<PduLengthType>(pdu.size())};
        std::lock_guard<std::mutex> stack(asr::Rte_Adaption::m_RxSignalMutex);
        Com_RxIndication(kFlasherPdu, &info);
    }

    // Usable when both payloads were published synchronously and serialise differently.
    bool Valid() const { return !expected[0].empty() && !expected[1].empty() && expected[0] != expected[1]; }

    std::unique_ptr<SignalToServiceMap> map;
    rk::com::transport::In_process_client client{"nkt::services::blinkinglight::BlinkingLight",
                                                 "BlinkingLight_ProvidedSomeipServiceInstance"};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> sink;
    // Two payloads that differ in every one of the 15 mapped bits (signals 645..659).
    std::vector<std::uint8_t> payloads[2] = {{0xAA, 0x55}, {0x55, 0xAA}};
    std::vector<std::uint8_t> expected[2];
    unsigned current = 0;  // the payload Com holds last
};

Gateway& TheGateway() {
    static Gateway gateway;
    return gateway;
}

// Every iteration a changed payload: the full dispatch, checked to have reached the sink.
void BM_Pdu69ChangedToNotification(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (!gw.Valid()) {
        state.SkipWithError("no distinct notifications on return from Com_RxIndication");
        return;
    }
    for (auto _ : state) {
        const unsigned next = gw.current ^ 1u;
        gw.Receive(gw.payloads[next]);
        gw.current = next;
        auto got = gw.sink->next(0ms);
        if (!got || *got != gw.expected[next]) {
            state.SkipWithError("sink does not hold the new payload on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["notification_bytes"] = static_cast<double>(gw.expected[0].size());
}
BENCHMARK(BM_Pdu69ChangedToNotification);

// The same payload again: Com, the callout and the map's repeated-payload filter, no dispatch.
void BM_Pdu69UnchangedFiltered(benchmark::State& state) {
    Gateway& gw = TheGateway();
    while (gw.sink->next(0ms)) {
    }
    for (auto _ : state) {
        gw.Receive(gw.payloads[gw.current]);
    }
    state.SetItemsProcessed(state.iterations());
    if (gw.sink->receiver().pending() != 0) state.SkipWithError("an unchanged payload was published");
}
BENCHMARK(BM_Pdu69UnchangedFiltered);

}  // namespace

BENCHMARK_MAIN();

// One reception of PDU 69 (BlinkingLight: 15 records, 45 mappers) from Com_RxIndication through
// the receive callout, the map, the service and its serialiser to the notification a subscriber
// holds. The in-process runtime delivers synchronously, so the sink has it when Com returns.
// Likewise PDU 66 (BasicNotification: two fields, 10 signals, 20 mappers) and PDU 85
// (RouteBasedConsumption: 11 fields, 76 records, 356 mappers, 200 signal reads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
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
constexpr PduIdType kAttentionPdu = 66;
constexpr PduIdType kConsumptionPdu = 85;
constexpr std::size_t kConsumptionLength = 273;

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
        parameters = notes.subscribe(8);  // notificationParameters, the second field PDU 66 updates
        (void)parameters->next(2s);
        for (unsigned n = 0; n < 2; ++n) {
            Receive(attention[n], kAttentionPdu);
            if (auto got = parameters->next(0ms)) expectedParameters[n] = std::move(*got);
        }
        currentAttention = 1;
        // Every RouteBasedConsumption signal (bytes 20-272) differs between the two payloads.
        for (unsigned n = 0; n < 2; ++n) {
            consumption[n].assign(kConsumptionLength, 0);
            for (std::size_t b = 20; b < kConsumptionLength; ++b) consumption[n][b] = n == 0 ? 0x11 : 0x22;
        }
        status = routes.subscribe(10);  // status, the last field a PDU 85 publishes
        (void)status->next(2s);
        for (unsigned n = 0; n < 2; ++n) {
            Receive(consumption[n], kConsumptionPdu);
            if (auto got = status->next(0ms)) expectedStatus[n] = std::move(*got);
        }
        currentConsumption = 1;
    }

    // One reception under the stack mutex, as the receive thread does it.
    void Receive(std::vector<std::uint8_t>& pdu, PduIdType id = kFlasherPdu) {
        PduInfoType info{pdu.data(), static_cast<PduLengthType>(pdu.size())};
        std::lock_guard<std::mutex> stack(asr::Rte_Adaption::m_RxSignalMutex);
        Com_RxIndication(id, &info);
    }

    // Usable when both payloads were published synchronously and serialise differently.
    bool Valid() const { return !expected[0].empty() && !expected[1].empty() && expected[0] != expected[1]; }
    bool ValidAttention() const {
        return !expectedParameters[0].empty() && !expectedParameters[1].empty() &&
               expectedParameters[0] != expectedParameters[1];
    }

    std::unique_ptr<SignalToServiceMap> map;
    rk::com::transport::In_process_client client{"nkt::services::blinkinglight::BlinkingLight",
                                                 "BlinkingLight_ProvidedSomeipServiceInstance"};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> sink;
    // Two payloads that differ in every one of the 15 mapped bits (signals 645..659).
    std::vector<std::uint8_t> payloads[2] = {{0xAA, 0x55}, {0x55, 0xAA}};
    std::vector<std::uint8_t> expected[2];
    unsigned current = 0;  // the payload Com holds last

    rk::com::transport::In_process_client notes{"nkt::services::basicnotification::BasicNotification",
                                                "BasicNotification_ProvidedSomeipServiceInstance"};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> parameters;
    // Signal 598 in bytes 0-1, the nine 4-bit signals 599..607 in bytes 2-6: all differ.
    std::vector<std::uint8_t> attention[2] = {{0x2C, 0x01, 0x21, 0x43, 0x65, 0x87, 0x09, 0x00},
                                              {0x58, 0x02, 0x12, 0x34, 0x56, 0x78, 0x0A, 0x00}};
    std::vector<std::uint8_t> expectedParameters[2];
    unsigned currentAttention = 0;

    rk::com::transport::In_process_client routes{"nkt::services::routebasedconsumption::RouteBasedConsumption",
                                                 "RouteBasedConsumption_ProvidedSomeipServiceInstance"};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> status;
    std::vector<std::uint8_t> consumption[2];
    std::vector<std::uint8_t> expectedStatus[2];  // isActive is true in both, so the bytes are equal
    unsigned currentConsumption = 0;
};

// The gateway templates' context at info, as the product runs; restored to warn afterwards.
class InfoLevel {
public:
    InfoLevel() { PduReceiver::m_Logger->SetLogLevel(ara::log::LogLevel::kInfo); }
    ~InfoLevel() { PduReceiver::m_Logger->SetLogLevel(ara::log::LogLevel::kWarn); }
    InfoLevel(const InfoLevel&) = delete;
    InfoLevel& operator=(const InfoLevel&) = delete;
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

// Every iteration a changed PDU 66: both fields rebuilt and published, the second one checked.
void BM_Pdu66ChangedToTwoNotifications(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (!gw.ValidAttention()) {
        state.SkipWithError("no distinct notificationParameters values on return from Com_RxIndication");
        return;
    }
    for (auto _ : state) {
        const unsigned next = gw.currentAttention ^ 1u;
        gw.Receive(gw.attention[next], kAttentionPdu);
        gw.currentAttention = next;
        auto got = gw.parameters->next(0ms);
        if (!got || *got != gw.expectedParameters[next]) {
            state.SkipWithError("notificationParameters does not hold the new value on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pdu66ChangedToTwoNotifications);

// Every iteration a changed PDU 85: all 11 fields rebuilt from 200 reads and published in field
// order; status, the last one, has its notification on return from Com_RxIndication.
void BM_Pdu85ChangedToElevenNotifications(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (gw.expectedStatus[0].empty() || gw.expectedStatus[1].empty()) {
        state.SkipWithError("no status notification on return from Com_RxIndication");
        return;
    }
    const InfoLevel info;
    for (auto _ : state) {
        const unsigned next = gw.currentConsumption ^ 1u;
        gw.Receive(gw.consumption[next], kConsumptionPdu);
        gw.currentConsumption = next;
        auto got = gw.status->next(0ms);
        if (!got || *got != gw.expectedStatus[next]) {
            state.SkipWithError("status does not hold the new value on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Pdu85ChangedToElevenNotifications);

// Every iteration a PDU 85 that differs only in byte 238 (signal 842, which no field reads): the
// map dispatches it, the service reads its 200 signals and publishes nothing.
void BM_Pdu85DispatchedUnchanged(benchmark::State& state) {
    Gateway& gw = TheGateway();
    std::vector<std::uint8_t> pdu = gw.consumption[gw.currentConsumption];
    const InfoLevel info;
    while (gw.status->next(0ms)) {
    }
    for (auto _ : state) {
        pdu[238] ^= 0x01;
        gw.Receive(pdu, kConsumptionPdu);
    }
    state.SetItemsProcessed(state.iterations());
    if (gw.status->receiver().pending() != 0) state.SkipWithError("a PDU 85 without changes was published");
}
BENCHMARK(BM_Pdu85DispatchedUnchanged);

}  // namespace

BENCHMARK_MAIN();

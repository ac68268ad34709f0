// One reception of PDU 69 (BlinkingLight: 15 records, 45 mappers) from Com_RxIndication through
// the receive callout, the map, the service and its serialiser to the notification a subscriber
// holds. The in-process runtime delivers synchronously, so the sink has it when Com returns.
// Likewise PDU 66 (BasicNotification: two fields, 10 signals, 20 mappers), PDU 53 (three services:
// RearCrossTrafficAlert, RearRadarSystem, SideAssist; 14 signal mappers), PDU 54 (SideAssist's
// notifications and six radar objects: 54 mappers), PDU 96 (SmartChargingStatisticSync: the
// extended record's eleven tables of 192 values rebuilt, 8561 bytes serialised), PDU 58
// (TopviewSetup: two fields, 29 signal reads, 212 bytes of cameras) and PDU 85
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
#include "interfaces/basicnotification/basicnotification.h"
#include "interfaces/blinkinglight/blinkinglight.h"
#include "interfaces/lanemarkings/lanemarkings.h"
#include "interfaces/routebasedconsumption/routebasedconsumption.h"
#include "interfaces/sideassist/sideassist.h"
#include "interfaces/smartchargingstatisticsync/smartchargingstatisticsync.h"
#include "interfaces/topviewsetup/topviewsetup.h"
#include "rk/com/transport/in_process_client.h"

namespace {

using namespace std::chrono_literals;

constexpr PduIdType kFlasherPdu = 69;
constexpr PduIdType kAttentionPdu = 66;
constexpr PduIdType kLinesPdu = 45;
constexpr PduIdType kChargingTablesPdu = 96;
constexpr PduIdType kTopviewPdu = 58;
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
        for (const auto g : asr::kStartedIpduGroups) Com_SetIpduGroup(groups, g, TRUE);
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
        lines = lanes.subscribe(0);
        scenes = lanes.subscribe(1);
        (void)lines->next(2s);
        (void)scenes->next(2s);
        for (unsigned n = 0; n < 2; ++n) {
            Receive(linien[n], kLinesPdu);
            if (auto got = lines->next(0ms)) expectedLines[n] = std::move(*got);
            (void)scenes->next(0ms);
        }
        currentLines = 1;
        cameras = topview.subscribe(0);  // cameraProperties
        (void)cameras->next(2s);
        for (unsigned n = 0; n < 2; ++n) {
            Receive(topviewPdus[n], kTopviewPdu);
            if (auto got = cameras->next(0ms)) expectedCameras[n] = std::move(*got);
        }
        currentTopview = 1;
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
        asr::StackLock const stack;
        Com_RxIndication(id, &info);
    }

    // Usable when both payloads were published synchronously and serialise differently.
    bool Valid() const { return !expected[0].empty() && !expected[1].empty() && expected[0] != expected[1]; }
    bool ValidTopview() const {
        return expectedCameras[0].size() == 212 && expectedCameras[1].size() == 212 &&
               expectedCameras[0] != expectedCameras[1];
    }
    bool ValidAttention() const {
        return !expectedParameters[0].empty() && !expectedParameters[1].empty() &&
               expectedParameters[0] != expectedParameters[1];
    }

    std::unique_ptr<SignalToServiceMap> map;
    rk::com::transport::In_process_client client{"nkt::services::blinkinglight::BlinkingLight",
                                                 nkt::services::blinkinglight::BlinkingLight::instance_id};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> sink;
    // Two payloads that differ in every one of the 15 mapped bits (signals 645..659).
    std::vector<std::uint8_t> payloads[2] = {{0xAA, 0x55}, {0x55, 0xAA}};
    std::vector<std::uint8_t> expected[2];
    unsigned current = 0;  // the payload Com holds last

    rk::com::transport::In_process_client notes{"nkt::services::basicnotification::BasicNotification",
                                                nkt::services::basicnotification::BasicNotification::instance_id};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> parameters;
    // Signal 598 in bytes 0-1, the nine 4-bit signals 599..607 in bytes 2-6: all differ.
    std::vector<std::uint8_t> attention[2] = {{0x2C, 0x01, 0x21, 0x43, 0x65, 0x87, 0x09, 0x00},
                                              {0x58, 0x02, 0x12, 0x34, 0x56, 0x78, 0x0A, 0x00}};
    std::vector<std::uint8_t> expectedParameters[2];
    unsigned currentAttention = 0;

    rk::com::transport::In_process_client lanes{"nkt::services::lanemarkings::LaneMarkings",
                                                nkt::services::lanemarkings::LaneMarkings::instance_id};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> lines;
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> scenes;
    // 64 bytes: the second flips signal 337 (scene) and 371 (line 1's distance), so both fields change.
    std::vector<std::uint8_t> linien[2] = {std::vector<std::uint8_t>(64, 0), [] {
                                               std::vector<std::uint8_t> p(64, 0);
                                               p[0] = 0x20;   // 337
                                               p[32] = 0x64;  // 371 = 100
                                               return p;
                                           }()};
    std::vector<std::uint8_t> expectedLines[2];
    unsigned currentLines = 0;
    // PDUs 74 and 92-95 once, so that a dispatch of 96 rebuilds all eleven tables (their 20 s
    // supervision outlasts a run; 38 is left out, its 100 ms would publish in between), then the
    // two values of PDU 96's two payloads. Called before each run of the benchmark.
    void PrepareCharging() {
        if (!extended) {
            extended = charging.subscribe(1);  // chargingExtendedInformations
            (void)extended->next(2s);
        }
        std::vector<std::uint8_t> ecm1(15, 0x01);
        Receive(ecm1, 74);
        for (PduIdType id : std::initializer_list<PduIdType>{92, 93, 94, 95}) {
            std::vector<std::uint8_t> tables(id == 92 ? 770 : 768, static_cast<std::uint8_t>(id));
            Receive(tables, id);
        }
        while (extended->next(0ms)) {
        }
        for (unsigned n = 0; n < 2; ++n) {
            Receive(chargingTables[n], kChargingTablesPdu);
            if (auto got = extended->next(0ms)) expectedExtended[n] = std::move(*got);
        }
        currentTables = 1;
    }
    bool ValidCharging() const {
        return !expectedExtended[0].empty() && !expectedExtended[1].empty() &&
               expectedExtended[0] != expectedExtended[1];
    }

    rk::com::transport::In_process_client charging{
        "nkt::services::smartchargingstatisticsync::SmartChargingStatisticSync",
        nkt::services::smartchargingstatisticsync::SmartChargingStatisticSync::instance_id};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> extended;
    // Two payloads of PDU 96 that differ in every byte (every table element and signal 912).
    std::vector<std::uint8_t> chargingTables[2] = {std::vector<std::uint8_t>(965, 0x11),
                                                   std::vector<std::uint8_t>(965, 0x22)};
    std::vector<std::uint8_t> expectedExtended[2];
    unsigned currentTables = 0;
    rk::com::transport::In_process_client topview{"nkt::services::topviewsetup::TopviewSetup",
                                                  nkt::services::topviewsetup::TopviewSetup::instance_id};
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> cameras;
    // All 29 signals differ between the two: every byte up to the last orientation bit flips.
    std::vector<std::uint8_t> topviewPdus[2] = {std::vector<std::uint8_t>(48, 0x55),
                                                std::vector<std::uint8_t>(48, 0xAA)};
    std::vector<std::uint8_t> expectedCameras[2];
    unsigned currentTopview = 0;
    rk::com::transport::In_process_client routes{
        "nkt::services::routebasedconsumption::RouteBasedConsumption",
        nkt::services::routebasedconsumption::RouteBasedConsumption::instance_id};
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

// A PDU whose two payloads differ in every bit, so every signal changes at each swap; the
// subscriber holds the field the dispatch updates last.
struct Alternating {
    Alternating(PduIdType pdu, std::size_t length, const char* service, const char* instance, std::uint16_t event)
        : id(pdu), client(service, instance) {
        payloads[0].assign(length, 0x55);
        payloads[1].assign(length, 0xAA);
        (void)TheGateway();
        sink = client.subscribe(event);
        (void)sink->next(2s);
        for (unsigned n = 0; n < 2; ++n) {
            TheGateway().Receive(payloads[n], id);
            if (auto got = sink->next(0ms)) expected[n] = std::move(*got);
        }
        current = 1;
    }
    bool Valid() const { return !expected[0].empty() && !expected[1].empty() && expected[0] != expected[1]; }

    PduIdType id;
    rk::com::transport::In_process_client client;
    std::unique_ptr<rk::com::transport::In_process_client::Event_subscription> sink;
    std::vector<std::uint8_t> payloads[2];
    std::vector<std::uint8_t> expected[2];
    unsigned current = 0;
};

// Every iteration the other payload of `pdu`, checked to have reached its subscriber.
void ChangedToNotification(benchmark::State& state, Alternating& pdu) {
    if (!pdu.Valid()) {
        state.SkipWithError("no distinct notifications on return from Com_RxIndication");
        return;
    }
    for (auto _ : state) {
        const unsigned next = pdu.current ^ 1u;
        TheGateway().Receive(pdu.payloads[next], pdu.id);
        pdu.current = next;
        auto got = pdu.sink->next(0ms);
        if (!got || *got != pdu.expected[next]) {
            state.SkipWithError("the subscriber does not hold the new value on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["notification_bytes"] = static_cast<double>(pdu.expected[0].size());
}

// The loop of a changed-payload benchmark: each iteration receives the other of two payloads of
// PDU id and checks that `sink` holds its value on return from Com_RxIndication.
void AlternateChanged(benchmark::State& state, PduIdType id, std::vector<std::uint8_t> (&pdus)[2], unsigned& current,
                      rk::com::transport::In_process_client::Event_subscription& sink,
                      const std::vector<std::uint8_t> (&expected)[2], const char* missing) {
    Gateway& gw = TheGateway();
    for (auto _ : state) {
        const unsigned next = current ^ 1u;
        gw.Receive(pdus[next], id);
        current = next;
        auto got = sink.next(0ms);
        if (!got || *got != expected[next]) {
            state.SkipWithError(missing);
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Every iteration a changed payload: the full dispatch, checked to have reached the sink.
void BM_Pdu69ChangedToNotification(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (!gw.Valid()) {
        state.SkipWithError("no distinct notifications on return from Com_RxIndication");
        return;
    }
    AlternateChanged(state, kFlasherPdu, gw.payloads, gw.current, *gw.sink, gw.expected,
                     "sink does not hold the new payload on return from Com_RxIndication");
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
    AlternateChanged(state, kAttentionPdu, gw.attention, gw.currentAttention, *gw.parameters, gw.expectedParameters,
                     "notificationParameters does not hold the new value on return from Com_RxIndication");
}
BENCHMARK(BM_Pdu66ChangedToTwoNotifications);

// PDU 53 "Heckradar_01": four fields of three services, SideAssist's rearRadarStatus checked.
void BM_Pdu53ChangedToThreeServices(benchmark::State& state) {
    static Alternating heckradar1(53, 16, "nkt::services::sideassist::SideAssist",
                                  nkt::services::sideassist::SideAssist::instance_id, 2);
    ChangedToNotification(state, heckradar1);
}
BENCHMARK(BM_Pdu53ChangedToThreeServices);

// PDU 54 "Heckradar_02": rearRadarNotifications and the six radar objects (280 bytes) checked.
void BM_Pdu54ChangedToRadarObjects(benchmark::State& state) {
    static Alternating heckradar2(54, 64, "nkt::services::sideassist::SideAssist",
                                  nkt::services::sideassist::SideAssist::instance_id, 4);
    ChangedToNotification(state, heckradar2);
}
BENCHMARK(BM_Pdu54ChangedToRadarObjects);
// Every iteration a changed PDU 45: 107 signal reads and 114 mappers rebuild six line records and
// the scene, both published; the lines checked.
void BM_Pdu45ChangedToLinesAndScene(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (gw.expectedLines[0].empty() || gw.expectedLines[0] == gw.expectedLines[1]) {
        state.SkipWithError("no distinct lines values on return from Com_RxIndication");
        return;
    }
    // PDU 45 is supervised with 200 ms: the empty values of a time-out since the last run go first.
    while (gw.lines->next(0ms) || gw.scenes->next(0ms)) {
    }
    for (auto _ : state) {
        const unsigned next = gw.currentLines ^ 1u;
        gw.Receive(gw.linien[next], kLinesPdu);
        gw.currentLines = next;
        auto got = gw.lines->next(0ms);
        if (!got || *got != gw.expectedLines[next] || !gw.scenes->next(0ms)) {
            state.SkipWithError("lines or scenarios not published on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines_bytes"] = static_cast<double>(gw.expectedLines[1].size());
}
BENCHMARK(BM_Pdu45ChangedToLinesAndScene);

// Every iteration a changed PDU 96: the extended record with all its tables rebuilt, serialised
// and held by the subscriber when Com_RxIndication returns.
void BM_Pdu96ChangedToExtendedNotification(benchmark::State& state) {
    Gateway& gw = TheGateway();
    gw.PrepareCharging();
    if (!gw.ValidCharging()) {
        state.SkipWithError("no distinct chargingExtendedInformations values on return from Com_RxIndication");
        return;
    }
    AlternateChanged(state, kChargingTablesPdu, gw.chargingTables, gw.currentTables, *gw.extended, gw.expectedExtended,
                     "chargingExtendedInformations does not hold the new value on return from Com_RxIndication");
    state.counters["notification_bytes"] = static_cast<double>(gw.expectedExtended[0].size());
}
BENCHMARK(BM_Pdu96ChangedToExtendedNotification);

// Every iteration a changed PDU 58: 29 reads, both fields rebuilt and published, cameras checked.
void BM_Pdu58ChangedToCameraNotification(benchmark::State& state) {
    Gateway& gw = TheGateway();
    if (!gw.ValidTopview()) {
        state.SkipWithError("no distinct cameraProperties values on return from Com_RxIndication");
        return;
    }
    // PDU 58's 5 s may have passed during the other benchmarks: its timeout emptied the field,
    // and the same payload again brings it back.
    gw.Receive(gw.topviewPdus[gw.currentTopview], kTopviewPdu);
    while (gw.cameras->next(0ms)) {
    }
    for (auto _ : state) {
        const unsigned next = gw.currentTopview ^ 1u;
        gw.Receive(gw.topviewPdus[next], kTopviewPdu);
        gw.currentTopview = next;
        auto got = gw.cameras->next(0ms);
        if (!got || *got != gw.expectedCameras[next]) {
            state.SkipWithError("cameraProperties does not hold the new value on return from Com_RxIndication");
            break;
        }
        benchmark::DoNotOptimize(got->data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["notification_bytes"] = static_cast<double>(gw.expectedCameras[0].size());
}
BENCHMARK(BM_Pdu58ChangedToCameraNotification);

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

// One Set request on TimemasterSynch's nextDstChange (seven transmit signals of Tx I-PDU 4): from
// the in-process dispatch to the reply, and the part of it that runs under the stack mutex (the
// records' Com writes, converted and logged before), for one record and for the most the field
// takes (its bound). The dispatch at the product's log level (info: every write logs one line,
// outside the mutex) and at warn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"
#include "binding/serialization.h"
#include "classic_stack/Rte_Adaption.h"
#include "gateway/com_signal_write.h"
#include "rk/com/transport/in_process_client.h"
#include "services/someip/timemastersynch/timemastersynch_service.h"
#include "tests/gateway/scripted_com.h"

namespace {

using namespace std::chrono_literals;
namespace tms = nkt::services::timemastersynch;
using Dst = tms::datatypes::DT_nextDstChange_struct;
constexpr std::uint16_t kSetNextDstChange = 3;

// A record with every member present: 4 + 8 * 6 = 52 bytes on the wire.
Dst FullRecord() {
    Dst r;
    r.elementId = 1u;
    r.year = 2030u;
    r.month = 3u;
    r.day = 30u;
    r.hour = 2u;
    r.minute = 0u;
    r.second = 0u;
    r.byMinutes = 60;
    return r;
}

// Records of one request: 1, or the field's bound (a longer request is refused unread).
constexpr std::int64_t kMostRecords = static_cast<std::int64_t>(Dst::max_records);
std::vector<Dst> Request(std::int64_t records) {
    return std::vector<Dst>(static_cast<std::size_t>(records), FullRecord());
}

struct Service {
    Service() {
        ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kInfo, ara::log::LogMode::kRemote, "");
        scripted_com::StartComLikeTheDriver();
        service = someip_services::MakeTimemasterSynch();
    }
    std::shared_ptr<SomeIpService<tms::skeleton::TimemasterSynchSkeleton>> service;
    rk::com::transport::In_process_client client{tms::TimemasterSynch::service_id, tms::TimemasterSynch::instance_id};
};

Service& TheService() {
    static Service service;
    return service;
}

// Quiet by default; level info keeps the product's lines (captured, not printed).
std::unique_ptr<ara::log::testing::LogCapture> Logging(bool info) {
    return std::make_unique<ara::log::testing::LogCapture>(info ? ara::log::LogLevel::kInfo
                                                                : ara::log::LogLevel::kWarn);
}

void BM_SetDispatchToReply(benchmark::State& state) {
    Service& s = TheService();
    auto logging = Logging(state.range(1) != 0);
    std::vector<std::uint8_t> request;
    rk::com::someip::serialization::serialize_field_value(request, Request(state.range(0)));
    unsigned n = 0;
    for (auto _ : state) {
        auto reply = s.client.call(kSetNextDstChange, request);
        if (reply.wait_for(10s) != std::future_status::ready || reply.get().return_code != 0) {
            state.SkipWithError("Set not answered with E_OK");
            break;
        }
        if ((++n % 256U) == 0U) logging->Clear();  // amortised; the captured lines stand for stderr
    }
    state.counters["request_bytes"] = static_cast<double>(request.size());
}
BENCHMARK(BM_SetDispatchToReply)
    ->ArgsProduct({{1, kMostRecords}, {1, 0}})
    ->ArgNames({"records", "info"})
    ->UseRealTime();

// What the Set handler does while it holds the stack mutex: lock, the records' Com writes, unlock.
void BM_SetStackMutexHold(benchmark::State& state) {
    (void)TheService();             // Com started
    auto logging = Logging(false);  // the lines come before the hold
    auto writers = someip_services::NextDstChangeWriters().Take();
    gateway::PendingComWrites writes;
    {
        const gateway::RecordComWrites keep(writes);
        for (const auto& record : Request(state.range(0))) {
            benchmark::DoNotOptimize(writers->WriteToSignal(record));
        }
    }
    for (auto _ : state) {
        asr::StackLock const stack;
        benchmark::DoNotOptimize(writes.Make());
    }
    logging->Clear();
}
BENCHMARK(BM_SetStackMutexHold)->Arg(1)->Arg(kMostRecords)->ArgNames({"records"});

}  // namespace

BENCHMARK_MAIN();

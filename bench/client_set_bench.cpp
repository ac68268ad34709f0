// How long a received PDU that feeds a consumed service's Set holds the receive thread: Rx I-PDU
// 16 into a Set of FunctionEnablingExpirationWarning's expirationWarningConfirmation, dispatched
// under the stack mutex as the map dispatches it, its signal changed each time so that every
// reception sends a Set. The in-process provider answers each Set (its echo), or holds every call
// unanswered: measured while the proxy's call table has room (the held calls answered between
// batches, untimed), and once it is full (every Set ends not sent without reaching the provider,
// as until the held calls time out). Log level as in the product (info), the lines captured.
// Prints a "RESULT" line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "interfaces/functionenablingexpirationwarning/functionenablingexpirationwarning_proxy.h"
#include "rk/com/transport/in_process_provider.h"
#include "services/clients/someip_clients.h"
#include "tests/gateway/scripted_com.h"

namespace {

using Clock = std::chrono::steady_clock;
using Provider = rk::com::transport::In_process_provider;
namespace feew = nkt::services::functionenablingexpirationwarning;
constexpr std::uint16_t kConfirmationSet = 2;
constexpr PduIdType kPdu = 16;
constexpr Com_SignalIdType kStateSignal = 120;
constexpr int kWarmUp = 200;
constexpr int kSamples = 20000;
// Fewer than the proxy's call table holds.
constexpr int kBatch = 50;

enum class Mode { answering, silent_with_room, silent_table_full };

struct Figures {
    double p50_us;
    double p99_us;
    std::size_t sets;  // Set calls the provider saw, warm-up included
};

std::size_t SetCalls(const Provider& provider) {
    const auto calls = provider.calls();
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.method_index == kConfirmationSet; }));
}

Figures Run(Mode mode) {
    const bool answering = mode == Mode::answering;
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    scripted_com::Guard reads;
    auto provider = Provider::create({ox::com::runtime::Service_id(feew::FunctionEnablingExpirationWarning::service_id),
                                      ox::com::runtime::Instance_id(answering ? "answering" : "silent")},
                                     feew::FunctionEnablingExpirationWarning::interface_description);
    if (!answering) {
        Provider::Answer none;
        none.kind = Provider::Answer::Kind::none;
        provider->set_answer(kConfirmationSet, none);
    }
    provider->offer();
    auto client = client_services::MakeFunctionEnablingExpirationWarning();
    client->StartProxy();

    std::uint8_t state = 0;
    const auto receive = [&] {
        state = static_cast<std::uint8_t>(state % 250U + 1U);  // never the previous value
        scripted_com::Set<std::uint8_t>(kStateSignal, state);
        const auto start = Clock::now();
        {
            asr::StackLock const stack;
            client->OnPduReceived(kPdu, false);
        }
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    // Until the client has found the provider, a Set is stored rather than sent.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (SetCalls(*provider) == 0U && Clock::now() < deadline) {
        receive();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto room = [&](int i) {
        if (mode == Mode::silent_with_room && (i % kBatch) == 0) provider->answer_held(0);
    };
    for (int i = 0; i < kWarmUp; ++i) {
        room(i);
        receive();
    }
    const std::size_t before = SetCalls(*provider);
    std::vector<double> us;
    us.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        room(i);
        us.push_back(receive());
        if ((i % 256) == 255) capture.Clear();  // amortised; the captured lines stand for stderr
    }
    const std::size_t sets = SetCalls(*provider) - before;
    client.reset();
    provider->answer_held(0);
    provider->stop_offer();
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], sets};
}

}  // namespace

int main() {
    ara::log::InitLogging("Tsro", "Tessaroline", ara::log::LogLevel::kInfo, ara::log::LogMode::kRemote, "");
    scripted_com::StartComLikeTheDriver();
    const Figures answering = Run(Mode::answering);
    const Figures room = Run(Mode::silent_with_room);
    const Figures full = Run(Mode::silent_table_full);
    std::printf("receptions of PDU %u: %d each\n", static_cast<unsigned>(kPdu), kSamples);
    std::printf("provider answering:                p50 %.1f us, p99 %.1f us, %zu Sets reached it\n", answering.p50_us,
                answering.p99_us, answering.sets);
    std::printf("provider silent, call table room:  p50 %.1f us, p99 %.1f us, %zu Sets reached it\n", room.p50_us,
                room.p99_us, room.sets);
    std::printf("provider silent, call table full:  p50 %.1f us, p99 %.1f us, %zu Sets reached it\n", full.p50_us,
                full.p99_us, full.sets);
    std::printf(
        "RESULT client_set_answering_p50_us=%.1f client_set_answering_p99_us=%.1f client_set_silent_p50_us=%.1f "
        "client_set_silent_p99_us=%.1f client_set_silent_full_p50_us=%.1f client_set_silent_full_p99_us=%.1f\n",
        answering.p50_us, answering.p99_us, room.p50_us, room.p99_us, full.p50_us, full.p99_us);
    return (answering.sets == kSamples && room.sets == kSamples && full.sets == 0U) ? 0 : 1;
}

// The REST core's choice at an accept: whether the newcomer may be held, and which connection
// makes room for it, below the bounds and at them, with 1, 6 or 4,096 client addresses and 10 or
// 4,096 connections (the order and its unit: platform/rest/src/connection_slots.h); and the choice
// of the connection whose charge on the spent request budget goes to one that needs it: one that
// waits on its peer, one with its request in hand above a fair share, or none where every holder
// is queued for a worker. The accept's own system calls are not in it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "platform/rest/src/connection_slots.h"

namespace {

using teka::detail::ConnectionSlots;
using teka::detail::SlotPhase;

struct Held : ConnectionSlots::Slot {
    explicit Held(std::string a, bool in = false) : address(std::move(a)), inHand(in) {}
    teka::detail::Arrival RequestArrived() const override {
        return inHand ? teka::detail::Arrival::kInHand : teka::detail::Arrival::kWaits;
    }
    std::string address;
    bool inHand;
};

enum Case : int { kBelow, kRoom, kNone, kBudget, kBudgetInHand, kBudgetQueued };

constexpr std::size_t kCharge = 64 * 1024;

// Args: addresses, connections, case. The total bound is the connections (one address: its own
// bound); below it one connection fewer is held, at it they all are: for room all waiting for a
// request, for none all the gateway's work; for the budget all on a head, each charged 64 KB, and
// waiting for the rest of it, or with it in hand; or all queued for a worker, each charged so.
void BM_Accept(benchmark::State& state) {
    const auto addresses = static_cast<std::size_t>(state.range(0));
    const auto connections = static_cast<std::size_t>(state.range(1));
    const auto what = static_cast<Case>(state.range(2));
    const std::size_t perAddress = addresses == 1 ? connections : 1024;
    std::deque<Held> slots;
    ConnectionSlots sut(perAddress, connections, 64 * 1024, 8 * 1024 * 1024);
    const auto now = ConnectionSlots::Clock::now();
    std::vector<std::string> names;
    for (std::size_t a = 0; a < addresses; ++a) names.push_back("fd00::" + std::to_string(a + 2));
    const bool budget = what == kBudget || what == kBudgetInHand || what == kBudgetQueued;
    const SlotPhase phase = what == kNone           ? SlotPhase::kWork
                            : what == kBudgetQueued ? SlotPhase::kQueued
                            : budget                ? SlotPhase::kHead
                                                    : SlotPhase::kWaiting;
    for (std::size_t i = 0; i < connections - (what == kBelow ? 1 : 0); ++i) {
        Held& slot = slots.emplace_back(names[i % addresses], what == kBudgetInHand);
        sut.Hold(slot, slot.address, phase, now);
        if (budget) sut.Charge(slot, kCharge);
    }
    Held newcomer(names[0]);
    std::size_t next = 0;
    if (budget) {
        for (auto _ : state) {
            ConnectionSlots::Slot* taken = sut.TakeCharge(nullptr, now);
            benchmark::DoNotOptimize(taken);
            if (taken == nullptr) continue;
            // Its place taken by a newcomer of its address that charges as much: the same state for the next.
            Held& freed = *static_cast<Held*>(taken);
            sut.Hold(freed, freed.address, phase, now);
            sut.Charge(freed, kCharge);
        }
        sut.Clear();
        return;
    }
    for (auto _ : state) {
        const std::string& address = names[next++ % addresses];
        ConnectionSlots::Slot* room = nullptr;
        const bool admitted = sut.MakeRoom(address, now, room);
        benchmark::DoNotOptimize(admitted);
        if (room) {
            // The newcomer takes the place it was given: the same state for the next.
            Held& freed = *static_cast<Held*>(room);
            sut.Hold(freed, freed.address, SlotPhase::kWaiting, now);
        } else if (admitted) {
            sut.Hold(newcomer, address, SlotPhase::kWaiting, now);
            sut.Release(newcomer);
        }
    }
    sut.Clear();
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (const int what : {kBelow, kRoom, kNone, kBudget, kBudgetInHand, kBudgetQueued}) {
        for (const auto& [addresses, connections] :
             {std::pair{1, 10}, std::pair{1, 4096}, std::pair{6, 10}, std::pair{6, 4096}, std::pair{4096, 4096}}) {
            b->Args({addresses, connections, what});
        }
    }
    b->ArgNames({"addresses", "connections", "case(0 below,1 room,2 none,3 budget,4 in hand,5 queued)"});
}
BENCHMARK(BM_Accept)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "classic_stack/Rte_Adaption.h"
#include "core/signal_to_service_map.h"
#include "fake_receiver.h"

namespace {

using core_test::CallLog;
using core_test::FakeReceiver;

// Receptions of one PDU on a receive thread while another PDU of the same receivers keeps
// timing out on the timer worker: no receiver may run on two threads at once.
TEST(DispatchStressTest, ReceptionsAndTimeoutsOfSharedReceiversNeverOverlap) {
    CallLog log;
    auto map = std::make_unique<SignalToServiceMap>(core_test::kNoServices);
    auto shared = std::make_shared<FakeReceiver>("shared", std::unordered_set<PduIdType>{25, 32, 37}, log);
    shared->SetWork([] { std::this_thread::sleep_for(std::chrono::microseconds(200)); });
    map->AddServiceToMap(shared);

    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        std::uint8_t counter = 0;
        auto start = std::chrono::steady_clock::now();
        while (!stop) {
            std::uint8_t bytes[2] = {counter++, 0};
            const PduInfoType info{bytes, 2};
            asr::StackLock const stack;
            map->OnPduReceived(25, &info);
            // 32 and 37 (100 ms) are received in bursts and then left to time out.
            const auto phase =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count() %
                300;
            if (phase < 100) {
                map->OnPduReceived(32, &info);
                map->OnPduReceived(37, &info);
            }
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    receiver.join();
    map.reset();
    EXPECT_GT(log.Count(true), 0u);
    EXPECT_GT(log.Count(false), 100u);
    EXPECT_EQ(shared->Overlaps(), 0);
}

}  // namespace

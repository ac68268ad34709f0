/*
 * Runs the services under load from several threads, to show that they can be destroyed and timed
 * out while sampling, requests and receptions go on. The first two tests reset the service while a
 * client thread and a feeder thread are still running, and stop those threads afterwards; they
 * hold no assertions, so a crash or a hang is what makes them fail. The third keeps two services
 * alive and sends receptions and timeouts through shared dispatchers. Threads that touch the Com
 * stack take the stack lock for each step, and each thread is joined before the data it refers to
 * goes away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "core/timeout_handling_pdu.h"
#include "direct_service_fixture.h"
#include "rest_services_test_support.h"
#include "services/rest/car_body/car_body_service.h"
#include "services/rest/cruise_control/cruise_control_service.h"
#include "services/rest/immobilizer/immobilizer_service.h"
#include "services/rest/rolling_ability/rolling_ability_service.h"

namespace {

using namespace rest_services_test;

// Sampling passes, POSTs and receptions race with the destruction of the service.
TEST(RestServiceStress, DestructionWaitsForPassesAndPostsInFlight) {
    StartCom();
    ConfigFile conf;
    for (int round = 0; round < 5; ++round) {
        auto sut = std::make_shared<rolling_ability_s2t_service::RollingAbilityService>("rolling_ability", conf.Path());
        const std::uint16_t port = sut->GetServer()->GetPort();
        Receive(*sut, 86, {1, 1, 1, 1, 1});
        // Copied before the threads start, because the poster goes on using the path after the
        // service is gone.
        const std::string path = sut->GetRollingAbilitySwitch()->GetUri().ToString();
        std::atomic<bool> stop{false};
        std::thread poster([&] {
            auto client = HttpClient(port);
            // Limits how long a request without an answer can block, so the thread gets back to
            // the stop flag and the join below can finish.
            client.set_read_timeout(2, 0);
            while (!stop) client.Post(path, R"({"switchValue":"active"})", "application/json");
        });
        std::thread feeder([&] {
            for (std::uint8_t i = 0; !stop; ++i) {
                // Taken anew in each turn, which gives the other threads a chance to get the stack
                // between two receptions.
                asr::StackLock const lock;
                // The remainder keeps bytes 0 and 2 within 0 to 2 while bytes 1 and 3 run through
                // the full range: i = 5 gives 2, 5, 2, 5, 0. Values keep changing, so the passes
                // have something to publish.
                std::vector<uint8_t> bytes{static_cast<uint8_t>(i % 3), i, static_cast<uint8_t>(i % 3), i, 0};
                PduInfoType info{bytes.data(), 5};
                // Goes to Com and not to the service, so the feeder may continue while the service
                // is being destroyed.
                Com_RxIndication(86, &info);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Must come before stop is set: the destruction is meant to meet requests and passes that
        // are still under way.
        sut.reset();
        stop = true;
        poster.join();
        feeder.join();
    }
    StopCom();
}

// Four PDUs sampled at once, with receptions, timeouts and reads racing the destruction.
TEST(RestServiceStress, CruiseControlDestructionWaitsForAllFourPasses) {
    StartCom();
    ConfigFile conf;
    for (int round = 0; round < 5; ++round) {
        auto sut = std::make_shared<cruise_control_s2t_service::CruiseControlService>("cruise_control", conf.Path());
        const std::uint16_t port = sut->GetServer()->GetPort();
        // Each id is paired with its length in bytes, which both the first reception and the
        // feeder use.
        const std::vector<std::pair<PduIdType, std::size_t>> pdus{{40, 32}, {39, 32}, {36, 8}, {37, 44}};
        for (const auto& [id, length] : pdus) Receive(*sut, id, std::vector<uint8_t>(length, 0));
        const std::string path = sut->GetSystemStatus()->GetUri().ToString();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            auto client = HttpClient(port);
            client.set_read_timeout(2, 0);
            while (!stop) client.Get(path);
        });
        std::thread feeder([&] {
            for (std::uint8_t i = 0; !stop; ++i) {
                for (const auto& [id, length] : pdus) {
                    asr::StackLock const lock;
                    std::vector<uint8_t> bytes(length, i);
                    PduInfoType info{bytes.data(), static_cast<PduLengthType>(length)};
                    Com_RxIndication(id, &info);
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        // Ends the sampling of one PDU and starts it again while the other three go on, then
        // leaves 100 ms for the new passes before the destruction.
        Timeout(*sut, 36);
        Receive(*sut, 36, std::vector<uint8_t>(8, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sut.reset();
        stop = true;
        reader.join();
        feeder.join();
    }
    StopCom();
}

// Immobilizer and CarBody share elements and timed-out flags between PDUs: receptions through the
// dispatcher on one thread and timeouts of the other PDUs on another (as the timer worker runs
// them, under the stack mutex), while clients read and subscribe.
TEST(RestServiceStress, ReceptionsAndTimeoutsOfPdusSharingElementsOnTwoThreads) {
    StartCom();
    ConfigFile conf;
    auto immobilizer = std::make_shared<immobilizer_s2t_service::ImmobilizerService>("immobilizer", conf.Path());
    auto carBody = std::make_shared<car_body_s2t_service::CarBodyService>("car_body", conf.Path());
    std::map<PduIdType, std::unique_ptr<timeout_handling::Pdu>> pdus;
    for (const std::shared_ptr<PduReceiver>& service :
         {std::shared_ptr<PduReceiver>(immobilizer), std::shared_ptr<PduReceiver>(carBody)}) {
        for (PduIdType id : service->GetRxPdus()) {
            auto& pdu = pdus[id];
            // A PDU that both services receive gets one dispatcher with both registered, so one
            // reception reaches them one after the other.
            if (!pdu) pdu = std::make_unique<timeout_handling::Pdu>(id);
            pdu->AddSrv(service);
        }
    }
    const auto& matrix = com_matrix::Matrix::Build();
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        for (unsigned i = 0; !stop; ++i) {
            for (auto& [id, pdu] : pdus) {
                std::vector<std::uint8_t> bytes = matrix.Payload(id);
                // The sum gives PDUs different bytes in the same turn and new bytes in the next;
                // it wraps at 256, so i = 200 with id 87 gives 31.
                for (auto& b : bytes) b = static_cast<std::uint8_t>(i + id);
                asr::StackLock const lock;
                PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
                // Com has to hold the new bytes before the dispatcher informs the services. The
                // lock covers both calls, so no timeout can slip in between.
                Com_RxIndication(id, &info);
                pdu->OnPduReceived(&info);
            }
        }
    });
    std::thread timeouts([&] {
        while (!stop) {
            for (PduIdType id : {87, 88, 89, 10, 59, 90, 8}) {
                asr::StackLock const lock;
                // at() throws for an id that neither service receives, and an exception leaving a
                // thread ends the program, so the list must stay within the registered PDUs.
                pdus.at(id)->OnTimeOutReceived();
            }
        }
    });
    std::thread reader([&] {
        auto client = HttpClient(immobilizer->GetServer()->GetPort());
        client.set_read_timeout(2, 0);
        while (!stop) {
            for (const char* path :
                 {"/Immobilizer/info", "/Immobilizer/notifications", "/CarBody/doors", "/CarBody/hatchesAndTraps"}) {
                client.Get(path);
            }
        }
    });
    {
        // The readers live in a block of their own, so they are gone before the threads stop and
        // the services are destroyed.
        const test_common::SseReader immobilizerEvents(immobilizer->GetServer()->GetPort(), "/Immobilizer");
        const test_common::SseReader carBodyEvents(carBody->GetServer()->GetPort(), "/CarBody");
        EXPECT_TRUE(immobilizerEvents.WaitSubscribed());
        EXPECT_TRUE(carBodyEvents.WaitSubscribed());
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // The order of receptions and timeouts is open, so the check asks for some event and not
        // for certain values.
        EXPECT_FALSE(immobilizerEvents.Events().empty());
        EXPECT_FALSE(carBodyEvents.Events().empty());
    }
    stop = true;
    receiver.join();
    timeouts.join();
    reader.join();
    // The threads refer to this map, so it is cleared after the joins, and before the services go.
    pdus.clear();
    immobilizer.reset();
    carBody.reset();
    StopCom();
}

}  // namespace

/*
 * Destroys the powertrain service in six rounds while one thread reads it over HTTP and another
 * keeps delivering PDUs. No value is compared; a failure would show as a crash, a hang or a
 * sanitizer report.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rest_services_test_support.h"
#include "services/rest/powertrain/powertrain_service.h"

namespace {

using namespace rest_services_test;

// Seven periodic passes, changing signals and GETs race with the destruction of the service.
TEST(PowertrainServiceStress, DestructionWaitsForTheSevenPassesInFlight) {
    StartCom();
    ConfigFile conf;
    const PduIdType pdus[] = {43, 39, 36, 34, 31, 33, 40};
    for (int round = 0; round < 6; ++round) {
        auto sut = std::make_shared<powertrain_s2t_service::PowertrainService>("powertrain", conf.Path());
        const std::uint16_t port = sut->GetServer()->GetPort();
        // Each PDU is received once before the threads start; 39 and 40 take 32 bytes, the others
        // 8.
        for (PduIdType id : pdus) Receive(*sut, id, std::vector<uint8_t>(id == 39 || id == 40 ? 32 : 8, 1));
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            auto client = HttpClient(port);
            client.set_read_timeout(2, 0);
            while (!stop) client.Get("/Powertrain/displayValues");
        });
        std::thread feeder([&] {
            // The counter fills the payload, so the bytes differ from one pass to the next; it
            // wraps from 255 to 0.
            for (std::uint8_t i = 0; !stop; ++i) {
                asr::StackLock const lock;
                for (PduIdType id : pdus) {
                    std::vector<uint8_t> bytes(id == 39 || id == 40 ? 32 : 8, i);
                    PduInfoType info{bytes.data(), static_cast<PduLengthType>(bytes.size())};
                    Com_RxIndication(id, &info);
                }
            }
        });
        // Short and varied, so that the destruction meets the first passes of the 1000 ms PDUs too.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 90));
        // The threads stop only afterwards, so destruction runs under load. Neither uses sut: the
        // reader holds just the port.
        sut.reset();
        stop = true;
        reader.join();
        feeder.join();
    }
    StopCom();
}

}  // namespace

// Several threads record into the monitoring while its prints run, directly and on the timer
// worker. Meant for ThreadSanitizer; the checks at the end catch lost updates.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "monitoring/monitoring_framework.h"
#include "monitoring/pdu_monitor.h"
#include "monitoring/someip_monitor.h"
#include "monitoring_test_support.h"
#include "timing/periodic_call.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_framework::MonitoringFramework;
using monitoring_services::PduMonitor;
using SomeipMonitoring_services::SomeipMonitor;

constexpr auto kRunTime = std::chrono::milliseconds(800);

TEST(MonitoringStressTest, RecordingFromSeveralThreadsWhileThePrintsRun) {
    LogCapture capture(ara::log::LogLevel::kInfo);
    MonitoringFramework& sut = MonitoringFramework::getInstance();

    constexpr int kServices = 8;
    constexpr int kClients = 4;
    for (int i = 0; i < kServices; ++i) {
        sut.registerService("Stress_Svc_" + std::to_string(i));
    }
    for (int i = 0; i < kClients; ++i) {
        sut.registerClient("Stress_Cli_" + std::to_string(i));
    }

    // Long-lived monitors, counted on several threads; the first ones start the periodic prints.
    std::vector<std::unique_ptr<PduMonitor>> pdus;
    for (unsigned short id = 0; id < 16; ++id) {
        pdus.push_back(std::make_unique<PduMonitor>(id));
    }
    std::vector<std::unique_ptr<SomeipMonitor>> fields;
    for (int i = 0; i < 4; ++i) {
        fields.push_back(
            std::make_unique<SomeipMonitor>("Field<T>::Field() [with T = a::Field<b::f" + std::to_string(i) + ">]"));
    }

    // A fast periodic call keeps the timer worker scheduling, so it reports its backlog all along.
    perfect_timing::PeriodicCall busy([] {}, 1, "StressBusy");
    busy.Start();

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> pduReceptions{0};
    std::vector<std::thread> threads;

    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            unsigned long ms = 1 + t;
            while (!stop.load()) {
                sut.updatePDUProcessingTime(ms);
                sut.updateEventProcessingTime(41 - ms);
                ms = ms % 40 + 1;
                PduMonitor& pdu = *pdus[ms % pdus.size()];
                pdu.IncrementReceived();
                if (ms % 2 == 0) {
                    pdu.IncrementProcessed();
                }
                pduReceptions.fetch_add(1);
                SomeipMonitor& field = *fields[ms % fields.size()];
                ++field.m_RecCounter;
                ++field.m_ProcCounter;
                ++field.m_UpdateCounter;
            }
        });
    }
    threads.emplace_back([&] {
        while (!stop.load()) {
            sut.updateTimestampsMain(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Service and client life cycles; each round ends with everything destroyed.
    threads.emplace_back([&] {
        while (!stop.load()) {
            for (int i = 0; i < kServices; ++i) {
                sut.updateServiceOffered("Stress_Svc_" + std::to_string(i));
            }
            for (int i = 0; i < kClients; ++i) {
                const std::string name = "Stress_Cli_" + std::to_string(i);
                sut.updateClientFound(name);
                sut.updateClientSubscribed(name);
                sut.updateClientLost(name);
                sut.updateClientFound(name);
            }
            for (int i = 0; i < kServices; ++i) {
                sut.updateServiceDestroyed("Stress_Svc_" + std::to_string(i));
            }
            for (int i = 0; i < kClients; ++i) {
                sut.updateClientDestroyed("Stress_Cli_" + std::to_string(i));
            }
        }
    });
    // Monitors come and go while the prints walk the registries.
    threads.emplace_back([&] {
        unsigned short id = 100;
        while (!stop.load()) {
            PduMonitor pdu(id);
            pdu.IncrementReceived();
            SomeipMonitor field("Transient<T>::Transient() [with T = x::y]");
            ++field.m_RecCounter;
            id = static_cast<unsigned short>(id == 199 ? 100 : id + 1);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Direct prints next to the periodic ones.
    threads.emplace_back([&] {
        while (!stop.load()) {
            sut.PrintStatusLog();
            sut.PrintServiceMapping();
            PduMonitor::PrintAllLogs();
            PduMonitor::PrintPduNames();
            SomeipMonitor::PrintAllLogs();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::this_thread::sleep_for(kRunTime);
    stop.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    busy.Stop();

    // Nothing lost: every PDU reception was counted once, the extremes survived the races, and the
    // life cycles left no service offered and no client subscribed.
    std::uint64_t received = 0;
    for (const auto& pdu : pdus) {
        received += pdu->m_ReceivedCounter.load();
    }
    EXPECT_EQ(received, pduReceptions.load());
    EXPECT_EQ(sut.getLogNumberOfServicesOffered(), "Srv:0/" + std::to_string(kServices));
    EXPECT_EQ(sut.getLogNumberOfClientsSubscribed(), "Cli:0/" + std::to_string(kClients));
    EXPECT_TRUE(sut.getLogPDUProcessing().ends_with("globalMin:1ms globalMax:40ms"));
    EXPECT_TRUE(sut.getLogEventProcessing().ends_with("globalMin:1ms globalMax:40ms"));
    const auto status = monitoring_test::TextsStartingWith(capture, "FMon", "TRL:");
    ASSERT_FALSE(status.empty());
    for (const auto& line : status) {
        const std::size_t at = line.rfind(" # CaBa:");
        ASSERT_NE(at, std::string::npos) << line;
        EXPECT_TRUE(monitoring_test::MatchesWithNumbers(line.substr(at), " # CaBa:@")) << line;
    }
}

}  // namespace

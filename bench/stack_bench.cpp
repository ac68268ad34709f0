// Load test of the classic stack's receive path over the real socket on ::1: tsro-pdu-send sends
// datagrams of 4 PDUs at increasing rates for one second each while the main loop cycles the
// stack every 10 ms; the receive callout counts what reached Com. Prints per rate the PDUs sent
// and processed and the receive thread's CPU time per PDU, then the highest rate without loss.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "ara/log/logging.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"

namespace {

std::atomic<unsigned long long> g_Pdus{0};
std::atomic<bool> g_HaveRxClock{false};
clockid_t g_RxClock;  // written once by the receive thread before g_HaveRxClock is released

boolean CountPdu(PduIdType, const PduInfoType*) {
    if (!g_HaveRxClock.load(std::memory_order_acquire)) {
        pthread_getcpuclockid(pthread_self(), &g_RxClock);
        g_HaveRxClock.store(true, std::memory_order_release);
    }
    g_Pdus.fetch_add(1, std::memory_order_relaxed);
    return TRUE;
}

double RxThreadCpuSeconds() {
    if (!g_HaveRxClock.load(std::memory_order_acquire)) {
        return 0.0;
    }
    timespec ts{};
    clock_gettime(g_RxClock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs tsro-pdu-send and returns the number of PDUs it reports as sent.
unsigned long long Send(unsigned rate, double seconds) {
    std::string const command = std::string(TSRO_PDU_SEND) + " -r " + std::to_string(rate) + " -d " +
                                std::to_string(seconds) +
                                " 0x00010026:0102030405060708 0x00000002:01020304 0x00010004:0011223344556677"
                                " 0x00010005:00112233";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    unsigned long long datagrams = 0;
    unsigned long long pdus = 0;
    char line[256] = {};
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        (void)std::sscanf(line, "sent %llu datagrams %llu PDUs", &datagrams, &pdus);
    }
    ::pclose(pipe);
    return pdus;
}

}  // namespace

int main() {
    ara::log::InitLogging("Tsro", "stack bench", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
    Com_SetRxCalloutHook(CountPdu);
    asr::Rte_Adaption stack;
    std::atomic<bool> running{true};
    std::thread mainLoop([&] {
        while (running.load()) {
            stack.Rte_Adaption_Main();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    unsigned best = 0;
    std::printf("%10s %12s %12s %8s %14s\n", "dgram/s", "PDUs sent", "PDUs proc", "loss %", "rx CPU us/PDU");
    for (unsigned const rate : {1000u, 2000u, 5000u, 10000u, 20000u, 40000u, 60000u, 80000u, 100000u, 150000u}) {
        unsigned long long const before = g_Pdus.load();
        double const cpuBefore = RxThreadCpuSeconds();
        unsigned long long const sent = Send(rate, 1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the queue drain
        unsigned long long const processed = g_Pdus.load() - before;
        double const cpu = RxThreadCpuSeconds() - cpuBefore;
        double const loss =
            sent > 0 ? 100.0 * static_cast<double>(sent - std::min(sent, processed)) / static_cast<double>(sent) : 0.0;
        std::printf("%10u %12llu %12llu %8.2f %14.3f\n", rate, sent, processed, loss,
                    processed > 0 ? cpu * 1e6 / static_cast<double>(processed) : 0.0);
        std::fflush(stdout);
        if (sent > 0 && processed >= sent) {
            best = rate;
        }
    }
    std::printf("highest rate without loss: %u datagrams/s (%u PDUs/s)\n", best, best * 4u);
    running.store(false);
    mainLoop.join();
    stack.Rte_Adaption_Stop();
    return 0;
}

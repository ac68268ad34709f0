// The process's life cycle, seen from outside: start-up order, orderly stop on SIGTERM/SIGINT.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

// Each fragment must appear after the previous one.
void ExpectInOrder(GatewayProcess& process, const std::vector<std::string>& fragments) {
    long at = 0;
    for (const auto& fragment : fragments) {
        const long found = process.Find(fragment, at);
        ASSERT_GE(found, 0) << "missing or out of order: " << fragment;
        at = found + 1;
    }
}

TEST(LifecycleTest, StartsUpInOrder) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 10s));
    ExpectInOrder(sut, {
                           "Tsro MAIN info Tessaroline  5.17.0  is starting up",
                           "ReportApplicationState: kRunning",
                           "MAIN info Tessaroline has started",
                           "S2SM info Setting up communication map",
                           "S2SM info All SOME/IP services offered",
                           "S2SM info All SOME/IP services and clients are offered",
                           "MAIN info Starting to provide TeKa services",
                           "MAIN info All TeKa services are provided",
                       });
    sut.Signal(SIGTERM);
    ASSERT_TRUE(sut.WaitForExit(5s).has_value());
}

struct StopSignal {
    int sig;
    const char* word;
};

// The log lines of an orderly stop on `signal`, in order.
std::vector<std::string> StopOrder(const StopSignal& signal) {
    return {
        "DFLT warn Received signal no: " + std::to_string(signal.sig),
        std::string("DFLT warn Received ") + signal.word + " Tessaroline will shut down.",
        "S2SM info Destroying communication map",
        "MAIN info Tessaroline  5.17.0 stopped",
        "ReportApplicationState: kTerminating",
        "MAIN info preparing delete of  Rte_Adaption",
        "MAIN info successfully deleted  Rte_Adaption",
        "MAIN info successfully deleted  Runtime",
        "MAIN info successfully deleted  ApplicationClient",
        "MAIN info Tessaroline  5.17.0 leaving main() function now",
        "MAIN info successfully deleted  HealthChannel",
        "MAIN info successfully deleted  SupervisionEntity",
        "MAIN info successfully deleted  Phm_client",
    };
}

class LifecycleStopTest : public ::testing::TestWithParam<StopSignal> {};

TEST_P(LifecycleStopTest, StopsInOrderSoonAfterTheSignalWithExitCodeZero) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 10s));
    std::this_thread::sleep_for(300ms);  // a few main-loop passes

    const auto signalled = std::chrono::steady_clock::now();
    sut.Signal(GetParam().sig);
    const auto status = sut.WaitForExit(5s);
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // The stop ends with the process's last line (log stamps are steady-clock seconds); the exit
    // follows. It ends the services one by one, about 1,900 lines of their destructors.
    const auto lines = sut.Lines();
    ASSERT_FALSE(lines.empty());
    const double signalledS = std::chrono::duration<double>(signalled.time_since_epoch()).count();
    const auto stopMs = static_cast<long>((std::strtod(lines.back().c_str(), nullptr) - signalledS) * 1000.0);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer makes that work about five times slower (up to 0.7 s beside a build on
    // the same 2 cores), and the exit adds its leak check of the whole heap.
    EXPECT_LT(stopMs, 1500) << "stopped after " << stopMs << " ms, ended after " << exitMs << " ms";
#else
    // About 0.1 s on a loaded 2-core machine; the bounds leave room for more.
    EXPECT_LT(stopMs, 500) << "stopped after " << stopMs << " ms";
    EXPECT_LT(exitMs, 500) << "ended after " << exitMs << " ms";
#endif

    ExpectInOrder(sut, StopOrder(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Signals, LifecycleStopTest,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& param) {
                             return std::string(param.param.word);
                         });

// Clients keep setting a Set-only field of TimemasterSynch while SIGTERM comes: the requests in
// flight neither hold up the stop nor break its order.
TEST(LifecycleTest, SigtermDuringSetRequestsStopsInOrder) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 10s));
    const std::string set = std::string(TSRO_SOMEIP_PROBE_PATH) +
                            " --timeout 1000 set TimemasterSynch customerTimeOffset "
                            "000000100000000C200000000001200100000007 > /dev/null 2>&1";
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 3; ++c) {
        clients.emplace_back([&] {
            while (!stop) {
                if (std::system(set.c_str()) == 0) ++answered;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answered < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_GE(answered.load(), 3) << "the Sets are answered before the signal";
    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(5s);
    stop = true;
    for (auto& c : clients) c.join();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    ExpectInOrder(sut, StopOrder({SIGTERM, "SIGTERM"}));
}

TEST(LifecycleTest, SignalDuringStartUpSkipsTheLoopAndStillStopsInOrder) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("is starting up", 10s));
    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(5s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_GE(sut.Find("leaving main() function now"), 0);
}

}  // namespace

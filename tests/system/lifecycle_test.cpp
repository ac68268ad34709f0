// The process's life cycle, seen from outside: start-up order, orderly stop on SIGTERM/SIGINT.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

class LifecycleStopTest : public ::testing::TestWithParam<StopSignal> {};

TEST_P(LifecycleStopTest, StopsInOrderSoonAfterTheSignalWithExitCodeZero) {
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 10s));
    std::this_thread::sleep_for(300ms);  // a few main-loop passes

    const auto signalled = std::chrono::steady_clock::now();
    sut.Signal(GetParam().sig);
    const auto status = sut.WaitForExit(5s);
    const auto stopMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // An orderly stop takes about one 10 ms pass; the bound leaves room for a loaded machine.
    EXPECT_LT(stopMs, 500) << "stopped after " << stopMs << " ms";

    ExpectInOrder(sut, {
                           "DFLT warn Received signal no: " + std::to_string(GetParam().sig),
                           std::string("DFLT warn Received ") + GetParam().word + " Tessaroline will shut down.",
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
                       });
}

INSTANTIATE_TEST_SUITE_P(Signals, LifecycleStopTest,
                         ::testing::Values(StopSignal{SIGTERM, "SIGTERM"}, StopSignal{SIGINT, "SIGINT"}),
                         [](const ::testing::TestParamInfo<StopSignal>& param) {
                             return std::string(param.param.word);
                         });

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

// The main loop seen from outside, on the trace build: health checkpoints, ticks and received
// PDUs reaching the signal-to-service map.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

double StampOf(const std::string& line) { return std::strtod(line.c_str(), nullptr); }

std::vector<double> StampsOf(GatewayProcess& process, const std::string& fragment) {
    std::vector<double> stamps;
    for (const auto& line : process.Lines()) {
        if (line.find(fragment) != std::string::npos) {
            stamps.push_back(StampOf(line));
        }
    }
    return stamps;
}

class MainLoopTest : public ::testing::Test {
protected:
    void TearDown() override {
        sut.Signal(SIGTERM);
        const auto status = sut.WaitForExit(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }

    GatewayProcess sut{TSRO_GATEWAY_TRACE_PATH};
};

TEST_F(MainLoopTest, ReportsLoopCheckpointsEveryFiftyPassesAndHealthCheckpointsEvery500Ms) {
    ASSERT_TRUE(sut.WaitForLine("Sent tick 3", 10s));
    std::this_thread::sleep_for(200ms);

    // Pass 1 reports at once; each further report follows 50 passes of at least 10 ms.
    const auto ticks = StampsOf(sut, "MAIN verbose Sent tick");
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_GE(sut.Find("MAIN verbose Sent tick 1 .  50 *10ms passed."), 0);
    EXPECT_GE(sut.Find("MAIN verbose Sent tick 2 .  50 *10ms passed."), 0);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        EXPECT_GE(ticks[i] - ticks[i - 1], 0.495) << "tick " << i + 1;
    }
    EXPECT_EQ(StampsOf(sut, "CheckpointReached Tessaroline__KOBU4_Gateway 15 98").size(), ticks.size());

    // The health call: first at once, then at drift-free 500 ms steps. A call may come late (the
    // timer worker shares a loaded machine with the whole process, and the first call comes while
    // the process starts up), never early: the grid is the one of the least late call, and every
    // call is on it within a margin that holds on a loaded 2-core machine.
    const auto health = StampsOf(sut, "CheckpointReached Tessaroline__KOBU4_Gateway 15 99");
    ASSERT_GE(health.size(), 3u);
    double origin = health[0];
    for (std::size_t i = 1; i < health.size(); ++i) {
        origin = std::min(origin, health[i] - 0.5 * static_cast<double>(i));
    }
    for (std::size_t i = 0; i < health.size(); ++i) {
        EXPECT_LT(health[i] - origin - 0.5 * static_cast<double>(i), 0.1) << "health call " << i;
    }
}

TEST_F(MainLoopTest, APduSentThroughTheTunnelReachesTheMap) {
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00010026 is Com Rx I-PDU 1.
    const std::string command = std::string(TSRO_PDU_SEND_PATH) + " -q 0x00010026:0102030405060708";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(sut.WaitForLine("S2SM debug Received PDU  1", 5s));
}

}  // namespace

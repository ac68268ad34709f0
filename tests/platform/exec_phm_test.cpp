/*
 * Drives the application client and the supervision entity directly, and checks both the state
 * each keeps and the log lines it writes while a LogCapture is alive.
 */
#include <gtest/gtest.h>

#include "ara/exec/application_client.h"
#include "ara/log/testing.h"
#include "ara/phm/phm.h"

namespace {

TEST(ApplicationClientTest, KeepsAndLogsTheLastState) {
    ara::log::testing::LogCapture capture;
    ara::exec::ApplicationClient sut;
    // Before the first report the state is an empty optional, not a default state.
    EXPECT_FALSE(sut.LastReportedState().has_value());
    sut.ReportApplicationState(ara::exec::ApplicationState::kRunning);
    sut.ReportApplicationState(ara::exec::ApplicationState::kTerminating);
    EXPECT_EQ(sut.LastReportedState(), ara::exec::ApplicationState::kTerminating);
    EXPECT_EQ(capture.Count("kRunning", "EXEC"), 1u);
    EXPECT_EQ(capture.Count("kTerminating", "EXEC"), 1u);
}

TEST(SupervisionEntityTest, CountsCheckpointsAndLogsThemAtVerbose) {
    ara::phm::Phm_client client("Tessaroline__KOBU4_Gateway");
    ara::phm::SupervisionEntity sut(client);
    ara::phm::HealthChannel channel(client);
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kVerbose);
    sut.CheckpointReached(15, 98);
    sut.CheckpointReached(15, 99);
    EXPECT_EQ(sut.CheckpointCount(), 2u);
    // Two checkpoints were reported, but only the first one's line ends in 98, so one match is
    // expected.
    EXPECT_EQ(capture.Count("CheckpointReached Tessaroline__KOBU4_Gateway 15 98"), 1u);
}

}  // namespace

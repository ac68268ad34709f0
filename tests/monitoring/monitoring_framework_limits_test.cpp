// The limits of the singleton's registries: 62 services and 32 clients, one bit (pair) each. A
// process of its own, so the registries start empty.
#include "monitoring/monitoring_framework.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "ara/log/testing.h"
#include "monitoring_test_support.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_framework::MonitoringFramework;
using monitoring_test::Eventually;
using monitoring_test::TextsStartingWith;

// Fills the registries of the process-wide instance to the last slot through the public calls,
// then tries one entry more and reads counts, bitfields and log texts to see that nothing moved.
// Registrations outlive each test, so one test fills only the services and the other only the
// clients. The suite's set-up lets the start-up output pass before a test begins to capture.
class MonitoringFrameworkLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        LogCapture capture;
        MonitoringFramework::getInstance();
        Eventually([&] { return !TextsStartingWith(capture, "FMon", "C:").empty(); });
    }

    MonitoringFramework& sut = MonitoringFramework::getInstance();
    LogCapture capture;
};

TEST_F(MonitoringFrameworkLimitsTest, The63rdServiceIsRefusedAndTheFirst62FillBits63To2) {
    for (int i = 0; i < 62; ++i) {
        const std::string name = "Svc_" + std::to_string(i);
        sut.registerService(name);
        sut.updateServiceOffered(name);
    }
    EXPECT_EQ(sut.getLogNumberOfServicesOffered(), "Srv:62/62");
    // Service i takes bit 63 - i, so the 62 services reach down to bit 2. Bits 1 and 0 hold errors
    // and are still clear, hence the last digit C (1100).
    EXPECT_EQ(sut.getLogBitfieldServicesOffered(), "0xFFFFFFFFFFFFFFFC");
    EXPECT_FALSE(capture.Contains("Error", "FMon"));

    sut.registerService("Svc_62");
    EXPECT_TRUE(capture.Contains(
        "Error while registering new Service: to many services registered. Bitfield length exceeded!", "FMon"));
    EXPECT_EQ(sut.getLogNumberOfServicesOffered(), "Srv:62/62");
    // Not registered, so its offer is an unknown name.
    sut.updateServiceOffered("Svc_62");
    EXPECT_TRUE(capture.Contains(": Service Svc_62 was not found in map!", "FMon"));
    // The offer of an unknown name sets error bit 1, which turns the last digit from C (1100) into
    // E (1110).
    EXPECT_EQ(sut.getLogBitfieldServicesOffered(), "0xFFFFFFFFFFFFFFFE");
}

TEST_F(MonitoringFrameworkLimitsTest, The33rdClientIsRefusedAndTheClientListIsSplitIntoLines) {
    std::vector<std::string> names;
    for (int i = 0; i < 32; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Client_%02d_of_a_consumed_service_with_a_long_name", i);
        names.emplace_back(name);
        sut.registerClient(name);
        sut.updateClientFound(name);
        sut.updateClientSubscribed(name);
    }
    EXPECT_EQ(sut.getLogNumberOfClientsSubscribed(), "Cli:32/32");
    // Two bits for each of 32 clients, found and subscribed, fill all 64, so this field has no
    // room for error bits.
    EXPECT_EQ(sut.getLogBitfieldClients(), "0xFFFFFFFFFFFFFFFF");

    sut.registerClient("Client_32");
    EXPECT_TRUE(capture.Contains(
        "Error while registering new Client: to many clients registered. Bitfield length exceeded!", "FMon"));
    EXPECT_EQ(sut.getLogNumberOfClientsSubscribed(), "Cli:32/32");

    capture.Clear();
    sut.PrintServiceMapping();
    const auto texts = capture.Texts("FMon");
    const auto first = std::find_if(texts.begin(), texts.end(), [](const auto& t) { return t.starts_with("C:"); });
    ASSERT_NE(first, texts.end());
    std::string clients;
    std::size_t lines = 0;
    // Only the first client line carries the prefix, so everything from there to the end counts as
    // the client list.
    for (auto it = first; it != texts.end(); ++it, ++lines) {
        EXPECT_LE(it->size(), 1000U + 64U) << *it;
        clients += *it;
    }
    EXPECT_GE(lines, 2U);
    for (int i = 0; i < 32; ++i) {
        // The loss count comes before the bar and the client's first bit index after it: client 3
        // reads "0|6=".
        EXPECT_NE(clients.find("0|" + std::to_string(2 * i) + "=" + names[i] + "; "), std::string::npos) << names[i];
    }
}

}  // namespace

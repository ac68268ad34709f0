// Registries, bitfields and the service map of the monitoring singleton. The registries of the
// one instance only grow, so each test uses its own names and reads the counts it starts from.
#include "monitoring/monitoring_framework.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ara/log/testing.h"
#include "monitoring_test_support.h"

namespace {

using ara::log::testing::LogCapture;
using monitoring_framework::MonitoringFramework;
using monitoring_test::Eventually;
using monitoring_test::TextsStartingWith;

// Drives the monitoring singleton through registration, offer, loss and destruction, and checks
// the outcome in its count texts, bitfields, warnings and printed map. The fixture turns those
// texts into numbers. A test reads the registered count before it registers a name, since that
// count fixes the bit or index the name will get, and it masks out bits that belong to other
// names. Tests share the instance, so what one registers remains for the next, while the log
// capture is new for each test.
struct Counts {
    unsigned active{0};
    unsigned registered{0};
};

// The format needs exactly two %u conversions: "Srv:3/5" gives active 3 and registered 5. A text
// that does not match fails the test without ending it, and numbers not read stay 0.
Counts Parse(const std::string& text, const char* format) {
    Counts counts;
    EXPECT_EQ(std::sscanf(text.c_str(), format, &counts.active, &counts.registered), 2) << text;
    return counts;
}

// Skips the "0x" and reads up to 16 hex digits, which just fit 64 bits.
std::uint64_t Bits(const std::string& text) { return std::stoull(text.substr(2), nullptr, 16); }
// The one is 64 bits wide so that positions up to 63 can be shifted; a position of 64 or more is
// undefined.
std::uint64_t Bit(unsigned position) { return std::uint64_t{1} << position; }

class MonitoringFrameworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Let the first status line and service map, written at once on creation, go by.
        LogCapture capture;
        MonitoringFramework::getInstance();
        // The client line is the last of the map, so once it is there the whole start-up output
        // has passed and cannot mix with a test's own capture.
        Eventually([&] { return !TextsStartingWith(capture, "FMon", "C:").empty(); });
    }

    Counts Services() const { return Parse(sut.getLogNumberOfServicesOffered(), "Srv:%u/%u"); }
    Counts Clients() const { return Parse(sut.getLogNumberOfClientsSubscribed(), "Cli:%u/%u"); }
    std::uint64_t ServiceBits() const { return Bits(sut.getLogBitfieldServicesOffered()); }
    std::uint64_t ClientBits() const { return Bits(sut.getLogBitfieldClients()); }

    // The service map's lines: services ("S:" line and its continuations), then clients.
    // Captures only one at a time (captures do not nest): this clears what the test captured so far.
    std::vector<std::string> ServiceMapTexts() {
        capture.Clear();
        sut.PrintServiceMapping();
        return capture.Texts("FMon");
    }
    // Joins the lines without a separator, so that an entry can be searched for wherever the list
    // was split. It clears the capture too, so check earlier log texts first.
    std::string ServiceMapText() {
        std::string joined;
        for (const auto& text : ServiceMapTexts()) {
            joined += text;
        }
        return joined;
    }

    MonitoringFramework& sut = MonitoringFramework::getInstance();
    LogCapture capture;
};

TEST_F(MonitoringFrameworkTest, ServicesGetBitsInRegistrationOrderAndConflictsSetTheErrorBits) {
    const Counts before = Services();
    sut.registerService("Reg_A");
    sut.registerService("Reg_B");
    // The second registration of the name is refused and uses up no bit, so the count grows by
    // two, not three.
    sut.registerService("Reg_A");
    EXPECT_TRUE(capture.Contains("Error while registering Service. Reg_A already registered", "FMon"));
    ASSERT_EQ(Services().registered, before.registered + 2);
    // Services fill the field from the top: with 5 registered before, Reg_A gets bit 58 and Reg_B
    // bit 57.
    const std::uint64_t bitA = Bit(63 - before.registered);
    const std::uint64_t bitB = Bit(62 - before.registered);

    sut.updateServiceOffered("Reg_A");
    // The mask leaves out the services of other tests and the error bits, whose state is not known
    // here.
    EXPECT_EQ(ServiceBits() & (bitA | bitB), bitA);
    EXPECT_EQ(Services().active, before.active + 1);

    // Offered twice: offer-error bit 1, the count stays.
    sut.updateServiceOffered("Reg_A");
    EXPECT_TRUE(capture.Contains("Service Reg_A already offered!", "FMon"));
    EXPECT_NE(ServiceBits() & Bit(1), 0U);
    EXPECT_EQ(Services().active, before.active + 1);

    // Destroyed without an offer: destroy-error bit 0, the count stays.
    sut.updateServiceDestroyed("Reg_B");
    EXPECT_TRUE(capture.Contains("Service Reg_B was not offered in the first place!", "FMon"));
    EXPECT_NE(ServiceBits() & Bit(0), 0U);
    EXPECT_EQ(Services().active, before.active + 1);

    // One destruction takes back both offers, because the repeated one was never counted.
    sut.updateServiceDestroyed("Reg_A");
    EXPECT_EQ(ServiceBits() & bitA, 0U);
    EXPECT_EQ(Services().active, before.active);
}

TEST_F(MonitoringFrameworkTest, UnknownServiceOrClientOnlyWarns) {
    const Counts services = Services();
    const Counts clients = Clients();
    const std::uint64_t clientBits = ClientBits();

    sut.updateServiceOffered("Unknown_Svc");
    sut.updateServiceDestroyed("Unknown_Svc");
    EXPECT_EQ(capture.Count(": Service Unknown_Svc was not found in map!", "FMon"), 2U);
    // The failed offer sets bit 1 and the failed destruction bit 0, the same bits that a conflict
    // on a known service sets.
    EXPECT_EQ(ServiceBits() & (Bit(1) | Bit(0)), Bit(1) | Bit(0));

    sut.updateClientFound("Unknown_Cli");
    sut.updateClientSubscribed("Unknown_Cli");
    sut.updateClientLost("Unknown_Cli");
    sut.updateClientDestroyed("Unknown_Cli");
    EXPECT_EQ(capture.Count(": Client Unknown_Cli was not found in map!", "FMon"), 4U);
    // Each warning names its operation by its signature.
    for (const char* operation : {"updateServiceOffered", "updateServiceDestroyed", "updateClientFound",
                                  "updateClientSubscribed", "updateClientLost", "updateClientDestroyed"}) {
        // The text must match the signature to the letter, so renaming an operation or changing
        // its parameter type breaks this check.
        EXPECT_EQ(capture.Count(std::string("Error in void monitoring_framework::MonitoringFramework::") + operation +
                                    "(const string&) : ",
                                "FMon"),
                  1U)
            << operation;
    }

    EXPECT_EQ(Services().active, services.active);
    EXPECT_EQ(Clients().active, clients.active);
    EXPECT_EQ(Clients().registered, clients.registered);
    // Client errors show only in the log. The whole field can be compared because nothing else
    // changes a client here.
    EXPECT_EQ(ClientBits(), clientBits);
}

TEST_F(MonitoringFrameworkTest, ClientFoundLostAndFoundAgainCountsOneLossAndKeepsItsSubscription) {
    const Counts before = Clients();
    // A client takes two neighbouring bits, found above subscribed: with 1 client registered
    // before, the slot is 2 and the bits are 61 and 60.
    const unsigned slot = 2 * before.registered;
    const std::uint64_t found = Bit(63 - slot);
    const std::uint64_t subscribed = Bit(62 - slot);
    sut.registerClient("Cli_Roaming");

    sut.updateClientFound("Cli_Roaming");
    sut.updateClientSubscribed("Cli_Roaming");
    EXPECT_EQ(ClientBits() & (found | subscribed), found | subscribed);
    EXPECT_EQ(Clients().active, before.active + 1);

    sut.updateClientLost("Cli_Roaming");
    // A loss clears only the found bit; the subscription and its count stay.
    EXPECT_EQ(ClientBits() & (found | subscribed), subscribed);
    sut.updateClientLost("Cli_Roaming");
    EXPECT_TRUE(capture.Contains("Client Cli_Roaming : service was already lost!", "FMon"));

    // The first call sets the found bit again after the loss, the second only warns.
    sut.updateClientFound("Cli_Roaming");
    sut.updateClientFound("Cli_Roaming");
    EXPECT_TRUE(capture.Contains("Service Cli_Roaming was already registered as found.", "FMon"));
    // The subscription outlived the loss, so this call warns and the active count stays one above
    // the start.
    sut.updateClientSubscribed("Cli_Roaming");
    EXPECT_TRUE(capture.Contains("Client Cli_Roaming : service was already subscribed!", "FMon"));
    EXPECT_EQ(ClientBits() & (found | subscribed), found | subscribed);
    EXPECT_EQ(Clients().active, before.active + 1);

    // Two loss calls but one counted loss, as the second found the service already lost. With slot
    // 2 the entry reads "1|2=Cli_Roaming; ".
    EXPECT_NE(ServiceMapText().find("1|" + std::to_string(slot) + "=Cli_Roaming; "), std::string::npos);

    sut.updateClientDestroyed("Cli_Roaming");
    EXPECT_EQ(ClientBits() & (found | subscribed), 0U);
    EXPECT_EQ(Clients().active, before.active);
}

TEST_F(MonitoringFrameworkTest, ClientFoundButNeverSubscribedLeavesTheSubscribedCountOnDestruction) {
    const Counts before = Clients();
    const std::uint64_t found = Bit(63 - 2 * before.registered);
    sut.registerClient("Cli_Shy");
    sut.updateClientFound("Cli_Shy");
    ASSERT_NE(ClientBits() & found, 0U);

    sut.updateClientDestroyed("Cli_Shy");
    EXPECT_EQ(ClientBits() & found, 0U);
    // The client never subscribed, so its destruction must not lower the count of subscribed
    // clients.
    EXPECT_EQ(Clients().active, before.active);

    sut.updateClientDestroyed("Cli_Shy");
    EXPECT_TRUE(
        capture.Contains("Client Cli_Shy : server was not found or subscribed to or already destroyed!", "FMon"));

    // Destruction does not free the name. Registering it again is refused with two messages, one
    // of them for the loss map, and the registered count stays.
    sut.registerClient("Cli_Shy");
    EXPECT_TRUE(capture.Contains("Error while registering Client. Cli_Shy already registered", "FMon"));
    EXPECT_TRUE(capture.Contains("Error while registering Client - Insert to LossMap. Cli_Shy already present in map!",
                                 "FMon"));
    EXPECT_EQ(Clients().registered, before.registered + 1);
}

TEST_F(MonitoringFrameworkTest, ServiceMapListsServicesAndClientsInNameOrderWithTheirIndices) {
    // Indices follow registration while the list follows names, so each pair is registered against
    // name order to tell the two apart.
    const unsigned zeta = Services().registered;
    sut.registerService("Map_zeta");
    sut.registerService("Map_alpha");
    const unsigned clientSlot = 2 * Clients().registered;
    sut.registerClient("MapCli_b");
    sut.registerClient("MapCli_a");

    // One line for each list: this holds only while the service list is short, so this test must
    // run before the one that registers 40 long names.
    ASSERT_EQ(ServiceMapTexts().size(), 2U);
    const auto services = TextsStartingWith(capture, "FMon", "S:");
    const auto clients = TextsStartingWith(capture, "FMon", "C:");
    ASSERT_EQ(services.size(), 1U);
    ASSERT_EQ(clients.size(), 1U);

    // With 4 services before, this is "5=Map_alpha; 4=Map_zeta; ". Searching for both as one text
    // also proves that they are neighbours.
    const std::string alpha = std::to_string(zeta + 1) + "=Map_alpha; " + std::to_string(zeta) + "=Map_zeta; ";
    EXPECT_NE(services.front().find(alpha), std::string::npos) << services.front();
    const std::string cli =
        "0|" + std::to_string(clientSlot + 2) + "=MapCli_a; 0|" + std::to_string(clientSlot) + "=MapCli_b; ";
    EXPECT_NE(clients.front().find(cli), std::string::npos) << clients.front();
    EXPECT_TRUE(clients.front().ends_with("; "));
}

TEST_F(MonitoringFrameworkTest, ServiceListIsSplitIntoLinesOfAbout1000Characters) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        char name[80];
        std::snprintf(name, sizeof name, "Long_%02d_ProvidedSomeipServiceInstance_with_a_long_long_name", i);
        names.emplace_back(name);
        sut.registerService(name);
    }
    const auto texts = ServiceMapTexts();
    // An entry has over 60 characters, so 40 of them make more than 2400, too many for two lines
    // of at most 1080.
    ASSERT_GE(texts.size(), 4U);  // at least three service lines and the client line
    EXPECT_TRUE(texts.front().starts_with("S:"));
    std::string services;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
        if (i > 0) {
            EXPECT_FALSE(texts[i].starts_with("S:")) << texts[i];
        }
        // A line may pass 1000 by the entry that ends it; the 80 leaves room for one.
        EXPECT_LE(texts[i].size(), 1000U + 80U) << texts[i];
        services += texts[i];
    }
    EXPECT_TRUE(texts.back().starts_with("C:"));
    std::size_t at = 0;
    for (const auto& name : names) {
        // Each search starts at the previous hit, so the names must appear in order. The two-digit
        // numbers make name order equal to registration order.
        at = services.find("=" + name + "; ", at);
        ASSERT_NE(at, std::string::npos) << name;
    }
}

}  // namespace

// Peers that repeat an event without end, against the real process: a provider that flaps its
// offers, a tunnel peer sending enumeration values that map to no text, and strangers offering
// the consumed services. The log grows by no more than each context's budget allows, and what the
// gateway serves and sends stays right.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ara/log/line_budget.h"
#include "gateway_process.h"
#include "network_namespace.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/udp_socket.h"
#include "tests/common/com_matrix_payload.h"
#include "tests/common/http_client.h"
#include "tests/common/polling.h"
#include "tests/common/someip_sd.h"
#include "tunnel_traffic.h"
#include "tx_listener.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rk::com::transport::Udp_socket;
using system_test::GatewayProcess;
using system_test::TxListener;
using Bytes = std::vector<std::uint8_t>;
namespace someip = rk::com::someip;

constexpr std::uint16_t kProviderSdPort = 30491;  // the gateway's provider SD endpoint, [::1]:30491
constexpr auto kFlood = 10s;
// What the budget lets through beyond each context's first burst: below 1 MB a minute.
constexpr double kBytesPerMinute = 1000.0 * 1000.0;

// expirationWarning key 1 with expirationWarningTrigger 1: signal 52, bits 62-63 of Tx I-PDU 9.
const char* const kWarning = R"([{"0":1,"1":1}])";
const char* const kPdu9 = "00 00 00 00 00 00 00 40";

// An SD message of OfferService (ttl > 0) or StopOffer entries for the five consumed services,
// each naming `endpoint` as its UDP endpoint.
Bytes Offers(std::uint32_t ttl, const sockaddr_in6& endpoint, std::uint16_t session) {
    std::vector<test_common::SdEntryAt> offers;
    for (std::uint16_t service = 0x4101; service <= 0x4105; ++service)
        offers.push_back({test_common::OfferEntry(service, ttl), test_common::EndpointOption(endpoint)});
    return test_common::SdDatagram(test_common::SdMessage(offers), session);
}

// The budget's report of S2S's dropped lines.
const char* const kS2sDropReport = "Tsro S2S warn Log lines of this context dropped over its budget: ";

// Log bytes of the lines from `from` on, and the part of them beyond each context's first burst
// (the first lines of each bucket that its burst alone lets through).
struct Growth {
    std::uint64_t bytes{0};
    std::uint64_t beyondBursts{0};
};
Growth GrowthSince(GatewayProcess& process, std::size_t from) {
    const auto lines = process.Lines();
    std::map<std::string, std::size_t> seen;  // context and bucket -> lines
    Growth growth;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        growth.bytes += line.size() + 1;
        std::smatch m;
        static const std::regex fields(R"(^\S+ \S+ (\S+) (\S+) )");
        if (!std::regex_search(line, m, fields)) continue;
        const bool trace = m[2] == "debug" || m[2] == "verbose";
        const double burst = trace ? ara::log::detail::kTraceBudget.burst : ara::log::detail::kEventBudget.burst;
        if (++seen[m[1].str() + (trace ? "/trace" : "/event")] > static_cast<std::size_t>(burst)) {
            growth.beyondBursts += line.size() + 1;
        }
    }
    return growth;
}

void ExpectBounded(const Growth& growth, std::chrono::duration<double> span, const char* what) {
    std::printf("%s: log grew %llu bytes in %.1f s, %llu of them beyond the contexts' first bursts\n", what,
                static_cast<unsigned long long>(growth.bytes), span.count(),
                static_cast<unsigned long long>(growth.beyondBursts));
    EXPECT_LT(static_cast<double>(growth.beyondBursts), kBytesPerMinute * span.count() / 60.0) << what;
}

class LogBound : public ::testing::Test {
protected:
    void StartGateway() {
        gateway = std::make_unique<GatewayProcess>(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(gateway->WaitForLine("TcpIp_MainFunction thread started", 20s));
        ASSERT_TRUE(gateway->WaitForLine("All TeKa services are provided", 20s));
    }
    void StartProvider() {
        provider = std::make_unique<GatewayProcess>(
            TSRO_SOMEIP_PROVIDER_PATH,
            std::vector<std::string>{"--value", "FunctionEnablingExpirationWarning", "expirationWarning", kWarning});
        ASSERT_TRUE(provider->WaitForLine("offered", 10s));
    }
    // Ends the gateway with SIGTERM, once, as its service manager does.
    void StopGateway() {
        if (!gateway || stopped) return;
        stopped = true;
        gateway->Signal(SIGTERM);
        const auto status = gateway->WaitForExit(15s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        const auto reports = gateway->SanitizerReports();
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    void TearDown() override {
        if (provider) provider->Signal(SIGTERM);
        StopGateway();
    }

    std::unique_ptr<GatewayProcess> gateway;
    std::unique_ptr<GatewayProcess> provider;
    bool stopped{false};
};

TEST_F(LogBound, AFlappingProviderLeavesTheLogBoundedAndItsValueThenReachesTheTransmitPdus) {
    // The provider's SD endpoint, flapping: Offer and StopOffer in turn, as fast as 1 ms apart.
    Udp_socket flapper;
    ASSERT_TRUE(flapper.open("::1", kProviderSdPort));
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    TxListener tx(TSRO_PDU_LISTEN_PATH, 60s);
    std::array<std::uint8_t, 1500> buffer{};
    sockaddr_in6 client{};
    ASSERT_GT(flapper.receive(buffer, client, 10s), 0U) << "no FindService from the gateway";
    const auto service = rk::com::transport::make_address("::1", 30777);  // nobody there

    const std::size_t from = gateway->Lines().size();
    const auto start = Clock::now();
    std::uint16_t session = 0;
    const auto nextSession = [&] {
        if (++session == 0) ++session;
        return session;
    };
    long sent = 0;
    for (auto next = start; Clock::now() < start + kFlood; next += 1ms) {
        flapper.send_to(Offers(sent % 2 == 0 ? 3 : 0, service, nextSession()), client);
        ++sent;
        std::this_thread::sleep_until(next);
    }
    if (sent % 2 == 1) flapper.send_to(Offers(0, service, nextSession()), client);  // the last word: StopOffer
    const auto span = Clock::now() - start;
    ExpectBounded(GrowthSince(*gateway, from), span, "flapping provider");
    std::printf("%ld SD messages sent\n", sent);
    EXPECT_GT(sent, 5000);
    // The flap reached S2S's budget: the gap after a loss alone would have left the log small.
    EXPECT_GE(gateway->Find(kS2sDropReport, static_cast<long>(from)), 0) << "the budget was never reached";

    flapper.close();
    ASSERT_NO_FATAL_FAILURE(StartProvider());
    EXPECT_TRUE(tx.Next(9, kPdu9, 20s)) << "the provider's value after the flap";

    // The shut-down after the flood writes more S2S lines than the budget has refilled; the count
    // of those it dropped is written at the end, after the last line of the process's main.
    ASSERT_NO_FATAL_FAILURE(StopGateway());
    const long leaving = gateway->Find("leaving main() function now");
    ASSERT_GE(leaving, 0);
    EXPECT_GE(gateway->Find(kS2sDropReport, leaving), 0) << "the shut-down's dropped lines went unreported";
}

TEST_F(LogBound, UnmappedEnumerationValuesLeaveTheLogBoundedTheServedValuesAndTheMonitoringAlone) {
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    const auto& matrix = com_matrix::Matrix::Build();
    system_test::TunnelSender tunnel;
    ASSERT_TRUE(tunnel.Ok());
    const auto primaryUnit = [] {
        const auto body =
            nlohmann::json::parse(test_common::Curl("'http://[::1]:8780/DrivingRange/ranges'"), nullptr, false);
        if (body.is_object()) {
            for (const auto& element : body["elements"]) {
                if (element.value("type", "") == "PrimaryRange") return element.value("unit", std::string());
            }
        }
        return std::string();
    };
    // Mapped first: unit 1 is "mi", engine type 3 "electric".
    const auto pdu85 = system_test::RxPduByComId(85);
    ASSERT_TRUE(tunnel.SendPdu(pdu85.headerId, matrix.Payload(85, {{876, 1}, {856, 3}, {841, 0}})));
    ASSERT_TRUE(test_common::Eventually([&] { return primaryUnit() == "mi"; }, 10s));

    // Then unit 2 and 3, engine types 6 and 7, and PDU 8's enumerations, none of which map.
    const auto pdu8 = system_test::RxPduByComId(8);
    const std::array<Bytes, 2> unmapped85 = {matrix.Payload(85, {{876, 2}, {856, 6}, {841, 0}}),
                                             matrix.Payload(85, {{876, 3}, {856, 7}, {841, 0}})};
    const std::array<Bytes, 2> unmapped8 = {Bytes{5, 5, 5, 0x55, 0x55, 0x55, 0x55, 0x55},
                                            Bytes{9, 9, 9, 0x99, 0x99, 0x99, 0x99, 0x99}};
    const std::size_t from = gateway->Lines().size();
    const auto start = Clock::now();
    long sent = 0;
    for (auto next = start; Clock::now() < start + kFlood; next += 1ms) {
        const auto i = static_cast<std::size_t>(sent % 2);
        tunnel.SendPdu(pdu85.headerId, unmapped85[i]);
        tunnel.SendPdu(pdu8.headerId, unmapped8[i]);
        ++sent;
        std::this_thread::sleep_until(next);
    }
    const auto span = Clock::now() - start;
    const Growth growth = GrowthSince(*gateway, from);
    ExpectBounded(growth, span, "unmapped enumeration values");
    EXPECT_GT(sent, 5000);
    EXPECT_GT(growth.beyondBursts, 0U) << "the flood reached the log beyond its bursts";

    EXPECT_EQ(primaryUnit(), "mi") << "the last mapped value";
    // The 10 s monitoring of another context goes on.
    const auto lines = gateway->Lines();
    bool monitored = false;
    for (std::size_t i = from; i < lines.size(); ++i)
        monitored = monitored || lines[i].find(" FMon info TRL:") != std::string::npos;
    EXPECT_TRUE(monitored || gateway->WaitForLine("FMon info TRL:", 12s)) << "no monitoring line";
}

TEST_F(LogBound, OffersFromStrangersAreNeverTakenAndTheProvidersValueReachesTxIPdu9) {
    if (!system_test::AddLoopbackAddress("fd00::2")) GTEST_SKIP() << "needs the test's own network namespace";
    ASSERT_NO_FATAL_FAILURE(StartGateway());
    TxListener tx(TSRO_PDU_LISTEN_PATH, 60s);
    const long portLine = gateway->Find("SOME/IP client on port");
    ASSERT_GE(portLine, 0);
    std::smatch m;
    const std::string line = gateway->Lines()[static_cast<std::size_t>(portLine)];
    ASSERT_TRUE(std::regex_search(line, m, std::regex("on port ([0-9]+)")));
    const auto client = rk::com::transport::make_address("::1", static_cast<std::uint16_t>(std::stoi(m[1])));

    // Another port of the provider's host, and the provider's port on another address.
    Udp_socket samePort;
    Udp_socket otherAddress;
    ASSERT_TRUE(samePort.open("::1", kProviderSdPort + 1));
    ASSERT_TRUE(otherAddress.open("fd00::2", kProviderSdPort));
    std::uint16_t session = 0;
    const auto offer = [&] {
        for (Udp_socket* s : {&samePort, &otherAddress})
            s->send_to(Offers(0xFFFFFF, s->local_address(), ++session), client);
    };
    for (int i = 0; i < 10; ++i) {
        offer();
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_NO_FATAL_FAILURE(StartProvider());
    const auto found = tx.Next(9, kPdu9, 20s);
    offer();
    EXPECT_TRUE(found) << "the provider's value";
    // Taken, an offer would have been subscribed at its SD endpoint.
    std::array<std::uint8_t, 1500> buffer{};
    sockaddr_in6 sender{};
    for (Udp_socket* s : {&samePort, &otherAddress}) {
        EXPECT_EQ(s->receive(buffer, sender, 500ms), 0U) << "a stranger heard from the gateway";
    }
    EXPECT_GE(gateway->Find("dropped: offer from an SD endpoint that is not a provider's"), 0);
    const auto sends = tx.Sends(9, 3);
    for (const auto& bytes : sends) EXPECT_EQ(bytes, kPdu9);
}

}  // namespace

// Faults around the real process: the tunnel peer falls silent (every supervised PDU times out
// once and its values go), and a SOME/IP subscriber vanishes without unsubscribing (the others
// keep their pace; its subscription ends when a notification bounces, or with the TTL it asked
// for where nothing bounces).
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"
#include "someip_notifications.h"
#include "tests/common/http_client.h"
#include "tunnel_traffic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using rk::com::transport::Found_service;
using rk::com::transport::Someip_client;
using system_test::GatewayProcess;
using system_test::RxPdus;
using system_test::TunnelSender;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kAllWheelDrive = 0x4001;
constexpr std::uint16_t kGet = 0x0001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;
// AllWheelDrive.notifications: the signal in byte 2 of Com Rx I-PDU 36 as its only record.
constexpr std::uint16_t kSignalPdu = 36;
constexpr int kEmpty = -1;

std::optional<int> ValueOf(const Bytes& payload) {
    if (payload == Bytes{0, 0, 0, 0}) return kEmpty;
    if (payload.size() == 20) return payload.back();
    return std::nullopt;
}

// The next AllWheelDrive.notifications value, skipping other messages; nothing on time-out.
std::optional<int> NextValue(Someip_client& client, std::chrono::milliseconds limit) {
    const auto payload = system_test::NextPayload(client, kAllWheelDrive, kEvent, limit);
    if (!payload) return std::nullopt;
    return ValueOf(*payload).value_or(-2);
}

// RollingAbility (REST) reads Com Rx I-PDU 86; a switch shows its bus value while the PDU arrives.
constexpr std::uint16_t kRestPdu = 86;
const Bytes kRestPayload = {0x02, 0x01, 0x02, 0x02, 0x00};

std::string Curl(const std::string& url) { return test_common::Curl("'" + url + "'"); }
const char* const kSwitchControls = "http://[::1]:8780/RollingAbility/switchControls";

double StampOf(const std::string& line) { return std::strtod(line.c_str(), nullptr); }

void SendSignal(const TunnelSender& tunnel, int value) {
    Bytes data(system_test::RxPduByComId(kSignalPdu).length, 0);
    data[2] = static_cast<std::uint8_t>(value);
    ASSERT_TRUE(tunnel.SendPdu(system_test::RxPduByComId(kSignalPdu).headerId, data));
}

class FaultTest : public ::testing::Test {
protected:
    void StartGateway(const char* path) {
        sut = std::make_unique<GatewayProcess>(path);
        ASSERT_TRUE(sut->WaitForLine("TcpIp_MainFunction thread started", 20s));
        ASSERT_TRUE(sut->WaitForLine("All TeKa services are provided", 20s));
    }
    void TearDown() override {
        if (!sut) return;
        sut->Signal(SIGTERM);
        const auto status = sut->WaitForExit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        const auto reports = sut->SanitizerReports();
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    Found_service Subscribe(Someip_client& client, std::uint32_t ttl) {
        EXPECT_TRUE(client.ok());
        const auto service = client.find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
        EXPECT_TRUE(service.has_value());
        if (!service) return {};
        EXPECT_TRUE(client.subscribe(*service, kEventgroup, ttl, 5s));
        return *service;
    }

    std::unique_ptr<GatewayProcess> sut;
    TunnelSender tunnel;
};

TEST_F(FaultTest, WhenThePeerFallsSilentEverySupervisedPduTimesOutOnceAndItsValuesGo) {
    ASSERT_NO_FATAL_FAILURE(StartGateway(TSRO_GATEWAY_TRACE_PATH));
    ASSERT_TRUE(tunnel.Ok());
    // The supervised PDUs as the process registered them: Com id -> timeout in ms.
    std::map<int, int> supervised;
    const std::regex registered("Registered PDU: +([0-9]+) with timeout: +([0-9]+)");
    for (const auto& line : sut->Lines()) {
        std::smatch m;
        if (std::regex_search(line, m, registered)) supervised[std::stoi(m[1])] = std::stoi(m[2]);
    }
    ASSERT_GE(supervised.size(), 10u);
    ASSERT_EQ(supervised.count(kSignalPdu), 1u);
    ASSERT_EQ(supervised.count(kRestPdu), 1u);

    Someip_client client("::1", kSdPort);
    const auto service = Subscribe(client, 60);
    ASSERT_EQ(NextValue(client, 5s), kEmpty) << "the current value follows the Ack";

    // Three rounds over every received I-PDU, each round's data different, then silence.
    const long from = static_cast<long>(sut->Lines().size());
    for (int round = 1; round <= 3; ++round) {
        for (const auto& pdu : RxPdus()) {
            Bytes data(pdu.length, static_cast<std::uint8_t>(round));
            if (pdu.comId == kSignalPdu) {
                std::fill(data.begin(), data.end(), 0);
                data[2] = 42;
            } else if (pdu.comId == kRestPdu) {
                data = kRestPayload;
            }
            ASSERT_TRUE(tunnel.SendPdu(pdu.headerId, data));
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(NextValue(client, 5s), 42);
    const std::string switches = Curl(kSwitchControls);
    EXPECT_NE(switches.find("\"realSwitchValue\":\"active\""), std::string::npos) << switches;

    // Wait for the longest supervision period of a PDU that arrived, plus room for a loaded machine.
    const std::regex receivedLine(" PDU debug Received PDU +([0-9]+) ");
    const std::regex timeoutLine(" PDU warn .*PDU id: +([0-9]+)$");
    std::map<int, double> lastReception;  // Com id -> stamp of its last reception
    std::map<int, std::vector<double>> timeouts;
    const auto collect = [&] {
        lastReception.clear();
        timeouts.clear();
        const auto lines = sut->Lines();
        for (std::size_t i = static_cast<std::size_t>(from); i < lines.size(); ++i) {
            std::smatch m;
            const bool pduContext =
                lines[i].find(" PDU debug ") != std::string::npos || lines[i].find(" PDU warn ") != std::string::npos;
            if (!pduContext) continue;  // a cheap filter before the regexes
            if (std::regex_search(lines[i], m, receivedLine)) lastReception[std::stoi(m[1])] = StampOf(lines[i]);
            if (std::regex_search(lines[i], m, timeoutLine)) timeouts[std::stoi(m[1])].push_back(StampOf(lines[i]));
        }
    };
    const auto allTimedOut = [&] {
        for (const auto& [id, ms] : supervised) {
            if (lastReception.count(id) == 0) continue;
            const auto& t = timeouts[id];
            if (t.empty() || t.back() < lastReception[id]) return false;
        }
        return true;
    };
    int longest = 0;
    collect();
    for (const auto& [id, ms] : supervised) {
        if (lastReception.count(id) != 0) longest = std::max(longest, ms);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(longest) + 5s;
    while (Clock::now() < deadline && (collect(), !allTimedOut())) std::this_thread::sleep_for(200ms);
    // A second expiry of the shortest periods would show within this time.
    std::this_thread::sleep_for(1500ms);
    collect();

    for (const auto& [id, ms] : supervised) {
        ASSERT_EQ(lastReception.count(id), 1u) << "supervised PDU " << id << " never reached its receivers";
        // A loaded machine may stretch the gap between two rounds past the shortest periods: an
        // expiry before the last reception is then right. Silence must give exactly one.
        std::vector<double> silent;
        for (const double stamp : timeouts[id]) {
            if (stamp >= lastReception[id]) silent.push_back(stamp);
        }
        ASSERT_EQ(silent.size(), 1u) << "PDU " << id << " (timeout " << ms << " ms)";
        const double after = (silent.front() - lastReception[id]) * 1000.0;
        EXPECT_GE(after, ms - 15) << "PDU " << id << " timed out early";
        EXPECT_LE(after, ms + 2000) << "PDU " << id << " timed out late";
    }
    for (const auto& [id, stamps] : timeouts) {
        EXPECT_EQ(supervised.count(id), 1u) << "PDU " << id << " is not supervised but timed out";
    }

    // Its value is gone: one empty notification, and Get reads it empty.
    EXPECT_EQ(NextValue(client, 1s), kEmpty);
    EXPECT_EQ(NextValue(client, 500ms), std::nullopt) << "more than one notification for one timeout";
    const auto reply = client.request(service, kGet, {}, 5s);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ValueOf(reply->payload), kEmpty);
    const std::string withdrawn = Curl(kSwitchControls);
    EXPECT_NE(withdrawn.find("rollingAbilitySwitch"), std::string::npos) << withdrawn;
    EXPECT_EQ(withdrawn.find("realSwitchValue"), std::string::npos) << withdrawn;
}

// A subscriber that vanishes without a StopSubscribe: the next notification to its closed port
// bounces (ICMP port unreachable), which ends its subscription; the other subscriber keeps its
// pace. One whose port is bound again at once, so that nothing bounces, keeps its subscription
// until the TTL it asked for, and not longer.
TEST_F(FaultTest, AVanishedSubscriberSlowsNoOtherAndItsSubscriptionEndsAtItsBounceOrItsTtl) {
    ASSERT_NO_FATAL_FAILURE(StartGateway(TSRO_GATEWAY_PATH));
    ASSERT_TRUE(tunnel.Ok());
    constexpr std::uint32_t kShortTtl = 4;  // seconds, asked for by the subscriber whose port is bound again
    Someip_client other("::1", kSdPort);
    Subscribe(other, 60);
    ASSERT_EQ(NextValue(other, 5s), kEmpty);
    auto vanishing = std::make_unique<Someip_client>("::1", kSdPort);
    Subscribe(*vanishing, 60);
    ASSERT_EQ(NextValue(*vanishing, 5s), kEmpty);
    auto rebound = std::make_unique<Someip_client>("::1", kSdPort);
    Subscribe(*rebound, kShortTtl);
    const auto subscribed = Clock::now();
    ASSERT_EQ(NextValue(*rebound, 5s), kEmpty);
    const std::uint16_t port = vanishing->local_port();
    const std::uint16_t reboundPort = rebound->local_port();
    int value = 1;
    SendSignal(tunnel, value);
    ASSERT_EQ(NextValue(*vanishing, 5s), value);
    ASSERT_EQ(NextValue(*rebound, 5s), value);
    ASSERT_EQ(NextValue(other, 5s), value);
    vanishing.reset();  // its socket closes; no StopSubscribe
    rebound.reset();
    rk::com::transport::Udp_socket keeps;
    ASSERT_TRUE(keeps.open("::1", reboundPort)) << "port " << reboundPort << " taken meanwhile";

    // The first notification to the closed port bounces; the other subscriber keeps its pace.
    std::vector<long> latencies;
    while (Clock::now() < subscribed + 2s) {
        ++value;
        const auto sent = Clock::now();
        SendSignal(tunnel, value);
        const auto got = NextValue(other, 2s);
        latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
        ASSERT_EQ(got, value);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_GE(latencies.size(), 3u);
    std::sort(latencies.begin(), latencies.end());
    EXPECT_LT(latencies[latencies.size() / 2], 200) << "median notification latency in ms";
    EXPECT_LT(latencies.back(), 1000) << "slowest notification latency in ms";

    // Whether a socket on the port hears the next value (which `other` hears).
    const auto heardOn = [&](rk::com::transport::Udp_socket& listener, int v) {
        Bytes buffer(65536);
        sockaddr_in6 from{};
        while (listener.receive(buffer, from, 0ms) > 0) {
        }
        SendSignal(tunnel, v);
        // Skips the empty value of a time-out of the PDU while nothing was sent.
        std::optional<int> got;
        const auto until = Clock::now() + 2s;
        while ((got = NextValue(other, 500ms)) != v && Clock::now() < until) {
        }
        EXPECT_EQ(got, v);
        return listener.receive(buffer, from, 500ms) > 0;
    };
    rk::com::transport::Udp_socket again;
    EXPECT_TRUE(again.open("::1", port)) << "port " << port << " taken meanwhile";
    EXPECT_FALSE(heardOn(again, ++value)) << "the vanished subscriber's subscription outlived its bounce";
    EXPECT_TRUE(heardOn(keeps, ++value)) << "the subscription ended before its TTL";
    ASSERT_LT(Clock::now(), subscribed + std::chrono::seconds(kShortTtl)) << "too slow to look before the TTL ends";
    std::this_thread::sleep_until(subscribed + std::chrono::seconds(kShortTtl) + 1500ms);
    EXPECT_FALSE(heardOn(keeps, ++value)) << "the subscription outlived its TTL";
}

}  // namespace

// A hostile client on the vehicle network against the real process's offered SOME/IP side: a flood
// of Get requests on the service port (memory stays bounded, every Get of a client at another
// address is answered during and after it, SIGTERM during it ends the process soon with exit code
// 0), and subscriptions far
// past the bound of one address (a client at another address still gets its Ack and its
// notifications; an endpoint option naming another address gets a Nack). The bounds are asserted
// with wide margins; bench/someip_attack.py prints the figures.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "network_namespace.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"
#include "rk/com/transport/udp_socket.h"
#include "tests/common/someip_sd.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;
using Bytes = std::vector<std::uint8_t>;
namespace someip = rk::com::someip;
namespace transport = rk::com::transport;

constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kServicePort = 30501;
constexpr std::uint16_t kTunnelPort = 12346;
constexpr std::uint16_t kAllWheelDrive = 0x4001;
constexpr std::uint16_t kGet = 0x0001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;
constexpr std::uint32_t kAwdHeaderId = 0x00010015;  // Rx I-PDU 36, 8 bytes; byte 2 the value

// A datagram of the flood: `gets` Gets of AllWheelDrive, 16 bytes each.
Bytes FloodDatagram(std::uint16_t gets) {
    Bytes datagram;
    for (std::uint16_t i = 1; i <= gets; ++i) {
        someip::Header h;
        h.service_id = kAllWheelDrive;
        h.method_id = kGet;
        h.client_id = 0x6666;
        h.session_id = i;
        h.interface_version = 1;
        h.message_type = static_cast<std::uint8_t>(someip::Message_type::request);
        const Bytes one = someip::encode_message(h, {});
        datagram.insert(datagram.end(), one.begin(), one.end());
    }
    return datagram;
}

// Sends datagrams of `gets` Gets from `sockets` ports of `address` in turn, as fast as they take
// them or a round of them every `gap`, until stopped.
class Flood {
public:
    explicit Flood(const std::string& address = "::1", std::size_t sockets = 1, std::uint16_t gets = 4000,
                   std::chrono::milliseconds gap = 0ms)
        : m_Sockets(sockets) {
        for (auto& socket : m_Sockets) {
            if (!socket.open(address, 0)) return;
        }
        m_Thread = std::thread([this, gets, gap] {
            const Bytes datagram = FloodDatagram(gets);
            const auto to = transport::make_address("::1", kServicePort);
            auto next = std::chrono::steady_clock::now();
            while (!m_Stop) {
                for (auto& socket : m_Sockets) {
                    if (socket.send_to(datagram, to)) ++m_Sent;
                }
                next += gap;
                if (gap > 0ms) std::this_thread::sleep_until(next);
            }
        });
    }
    ~Flood() { Stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    void Stop() {
        m_Stop = true;
        if (m_Thread.joinable()) m_Thread.join();
    }
    bool Running() const { return m_Thread.joinable(); }
    std::uint64_t Sent() const { return m_Sent; }

private:
    std::vector<transport::Udp_socket> m_Sockets;
    std::atomic<bool> m_Stop{false};
    std::atomic<std::uint64_t> m_Sent{0};
    std::thread m_Thread;
};

class SomeipHostileClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { system_test::SmallAsanQuarantine(); }
    void SetUp() override {
        ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
        ASSERT_TRUE(client.ok());
        service = client.find(kAllWheelDrive, someip::any_instance, 10s);
        ASSERT_TRUE(service.has_value()) << "AllWheelDrive not offered";
    }
    void TearDown() override {
        if (!::testing::Test::HasFailure()) return;
        const auto lines = sut.Lines();
        const std::size_t from = lines.size() > 40 ? lines.size() - 40 : 0;
        for (std::size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "gateway: %s\n", lines[i].c_str());
    }

    bool Get(std::chrono::milliseconds timeout) {
        const auto reply = client.request(*service, kGet, {}, timeout);
        return reply && reply->message_type == static_cast<std::uint8_t>(someip::Message_type::response);
    }

    GatewayProcess sut{TSRO_GATEWAY_PATH};
    transport::Someip_client client{"::1", kSdPort};
    std::optional<transport::Found_service> service;
};

// The flood comes from 32 ports of fd00::2 in bursts of twice as many calls as the bound in all:
// unless one address is held to its own bound, they take every place and leave the client at ::1
// none. A burst every 50 ms, so that its datagrams never fill the service socket and drop the
// client's requests there (as a flood as fast as one socket sends does).
TEST_F(SomeipHostileClient, AFloodOfGetsFromOneAddressLeavesMemoryBoundedAndEveryGetOfAnotherAnswered) {
    if (!system_test::AddLoopbackAddress("fd00::2")) {
        GTEST_SKIP() << "needs a network namespace of its own (TSRO_TEST_PRIVATE_NETWORK)";
    }
    constexpr std::size_t kPorts = 32;
    constexpr std::uint16_t kGets = transport::Someip_transport::max_messages_per_datagram;
    static_assert(kPorts * kGets >= 2 * transport::Someip_transport::call_limits.total,
                  "a burst must be able to take every place but for the bound of an address");
    const auto peakBefore = sut.StatusKb("VmHWM");
    ASSERT_TRUE(peakBefore);
    Flood flood("fd00::2", kPorts, kGets, 50ms);
    ASSERT_TRUE(flood.Running());
    // One Get every 250 ms for 10 s, each given 5 s. The bound keeps the client a place, not a
    // latency: where the flood takes both cores (the sanitizer build on two), the Get waits behind
    // the flood's datagrams already in the socket and its address's calls, 1.1 to 2.0 s here; with
    // the address's bound gone it finds no place and is never answered.
    int asked = 0;
    int answered = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const auto next = std::chrono::steady_clock::now() + 250ms;
        ++asked;
        if (Get(5s)) ++answered;
        std::this_thread::sleep_until(next);
    }
    const auto peak = sut.StatusKb("VmHWM");
    flood.Stop();
    std::printf("flood: %llu datagrams of %u Gets in 10 s; %d of %d Gets answered; VmHWM %ld kB before, %ld kB\n",
                static_cast<unsigned long long>(flood.Sent()), unsigned{kGets}, answered, asked, *peakBefore,
                peak.value_or(0));
    ASSERT_TRUE(peak) << "the gateway ended";
    EXPECT_GE(flood.Sent(), 100 * kPorts) << "the flood itself fell short";
    EXPECT_LT(*peak - *peakBefore, 64 * 1024) << "VmHWM " << *peak << " kB, " << *peakBefore << " kB before";
    EXPECT_EQ(answered, asked) << "legitimate Gets from ::1 unanswered during the flood";
    // After the flood, every Get is answered (the first once what the flood left queued is done).
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Get(5s)) << "Get " << i << " after the flood";
    // The drops are counted and logged a few times, not once per message.
    long warned = 0;
    for (const auto& line : sut.Lines()) {
        if (line.find(" warn ") != std::string::npos && line.find("SOME/IP: dropped:") != std::string::npos) ++warned;
    }
    EXPECT_GE(warned, 1);
    EXPECT_LT(warned, 200);
    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
}

// A flood of 64,000-byte datagrams of 4,000 Gets each, as fast as one socket sends them: memory
// stays bounded while it lasts. Under the sanitizer the exit came 0.3 to 0.9 s after SIGTERM, and
// 1.0 to 2.0 s with the test and the process on two cores beside a busy loop.
TEST_F(SomeipHostileClient, SigtermDuringAFloodOfGetsEndsTheProcessWithinFourSecondsWithExitCodeZero) {
    const auto peakBefore = sut.StatusKb("VmHWM");
    ASSERT_TRUE(peakBefore);
    Flood flood;
    ASSERT_TRUE(flood.Running());
    std::this_thread::sleep_for(3s);
    const auto peak = sut.StatusKb("VmHWM");
    ASSERT_TRUE(peak) << "the gateway ended";
    EXPECT_LT(*peak - *peakBefore, 64 * 1024) << "VmHWM " << *peak << " kB, " << *peakBefore << " kB before";
    const auto signalled = std::chrono::steady_clock::now();
    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(10s);
    const auto exitMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    flood.Stop();
    std::printf("SIGTERM during the flood: exit after %lld ms\n", static_cast<long long>(exitMs));
    ASSERT_TRUE(status.has_value()) << "no exit 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_LT(exitMs, 4000);
}

// ---- subscriptions ----

struct Subscription {
    std::uint16_t service;
    std::uint16_t eventgroup;
    const char* endpoint;  // the endpoint option's address
    std::uint16_t port;
};

Bytes SubscribeMessage(const std::vector<Subscription>& entries, std::uint16_t session) {
    std::vector<test_common::SdEntryAt> at;
    for (const auto& s : entries) {
        at.push_back({test_common::SubscribeEntry(s.service, s.eventgroup, someip::ttl_infinite),
                      test_common::EndpointOption(s.endpoint, s.port)});
    }
    return test_common::SdDatagram(test_common::SdMessage(at), session);
}

// Sends the subscriptions from `socket` in messages of `perMessage` and counts the Acks and Nacks
// that come back (each message's answers read before the next one goes).
std::pair<int, int> SubscribeAll(transport::Udp_socket& socket, const std::vector<Subscription>& all,
                                 std::size_t perMessage = 10) {
    int acks = 0;
    int nacks = 0;
    static std::uint16_t session = 0;  // across calls: a socket that began at 1 again would have restarted
    Bytes buffer(65536);
    for (std::size_t first = 0; first < all.size(); first += perMessage) {
        const std::vector<Subscription> part(all.begin() + static_cast<long>(first),
                                             all.begin() + static_cast<long>(std::min(all.size(), first + perMessage)));
        if (!socket.send_to(SubscribeMessage(part, ++session), transport::make_address("::1", kSdPort))) break;
        int answers = 0;
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (answers < static_cast<int>(part.size()) && std::chrono::steady_clock::now() < deadline) {
            sockaddr_in6 from{};
            const std::size_t n = socket.receive(buffer, from, 100ms);
            const auto messages = someip::parse_datagram(std::span<const std::uint8_t>(buffer.data(), n));
            if (n == 0 || !messages) continue;
            for (const auto& message : *messages) {
                const auto sd = someip::parse_sd_payload(message.payload);
                if (message.header.service_id != someip::sd_service_id || !sd) continue;
                for (const auto& e : sd->entries) {
                    if (e.type != static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup_ack)) continue;
                    ++answers;
                    ++(e.ttl > 0 ? acks : nacks);
                }
            }
        }
    }
    return {acks, nacks};
}

bool SendAwd(std::uint8_t value) {
    transport::Udp_socket tunnel;
    Bytes pdu = {0x00, 0x01, 0x00, 0x15, 0, 0, 0, 8, 0, 0, value, 0, 0, 0, 0, 0};
    static_assert(kAwdHeaderId == 0x00010015);
    return tunnel.open("::1", 0) && tunnel.send_to(pdu, transport::make_address("::1", kTunnelPort));
}

// The next AllWheelDrive notification carrying `value` at `client`, within `limit`.
bool NotifiedOf(transport::Someip_client& client, std::uint8_t value, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto n = client.next_notification(100ms);
        if (n && n->event_id == kEvent && n->payload.size() == 20 && n->payload[19] == value) return true;
    }
    return false;
}

TEST_F(SomeipHostileClient, OneAddressFarPastItsSubscriptionBoundLeavesOtherAddressesTheirAcksAndNotifications) {
    if (!system_test::AddLoopbackAddress("fd00::2") || !system_test::AddLoopbackAddress("fd00::3")) {
        GTEST_SKIP() << "needs a network namespace of its own (TSRO_TEST_PRIVATE_NETWORK)";
    }
    transport::Udp_socket attacker;
    ASSERT_TRUE(attacker.open("fd00::2", 0));
    // Every event group of every offered service 8 times over, and AllWheelDrive's 100 times, each
    // with an endpoint of the attacker's own address on a port of its own, each port open (an
    // endpoint that is gone bounces its first value and holds no place).
    std::vector<transport::Udp_socket> endpoints(100);
    for (auto& e : endpoints) ASSERT_TRUE(e.open("fd00::2", 0));
    std::vector<Subscription> all;
    std::size_t eventgroups = 0;
    for (const auto& s : someip::services()) {
        for (const auto& f : s.fields) {
            if (!f.has_event()) continue;
            ++eventgroups;
            const std::size_t times = s.service_id == kAllWheelDrive ? 100 : 8;
            for (std::size_t i = 0; i < times; ++i)
                all.push_back({s.service_id, f.eventgroup_id, "fd00::2", endpoints[i].local_port()});
        }
    }
    // In messages of 100: those past the bound wait for the places they would have to be tried
    // (all there), up to as many as the address holds, and are nacked after it.
    const auto [acks, nacks] = SubscribeAll(attacker, all, 100);
    constexpr auto kBound = transport::Someip_transport::max_subscriptions_per_address;
    std::printf("%zu subscriptions from fd00::2: %d Acks, %d Nacks\n", all.size(), acks, nacks);
    EXPECT_EQ(acks, static_cast<int>(kBound * eventgroups)) << "the bound of one address";
    EXPECT_EQ(acks + nacks, static_cast<int>(all.size())) << "every entry is answered";
    // A renewal of one held is still taken.
    EXPECT_EQ(SubscribeAll(attacker, {all.front()}), std::make_pair(1, 0));

    // Clients at other addresses subscribe as before and get the initial value and each change.
    transport::Someip_client other("::1", kSdPort, "fd00::3");
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other.subscribe(*service, kEventgroup, 30, 5s)) << "fd00::3 got no Ack";
    ASSERT_TRUE(client.subscribe(*service, kEventgroup, 30, 5s)) << "::1 got no Ack";
    for (std::uint8_t value : {std::uint8_t{0x31}, std::uint8_t{0x32}, std::uint8_t{0x33}}) {
        ASSERT_TRUE(SendAwd(value));
        EXPECT_TRUE(NotifiedOf(other, value, 5s)) << "fd00::3 missed " << int{value};
        EXPECT_TRUE(NotifiedOf(client, value, 5s)) << "::1 missed " << int{value};
    }

    // An endpoint option naming another address than the sender's is nacked.
    transport::Udp_socket foreign;
    ASSERT_TRUE(foreign.open("fd00::3", 0));
    EXPECT_EQ(SubscribeAll(foreign, {{kAllWheelDrive, kEventgroup, "fd00::2", foreign.local_port()}}),
              std::make_pair(0, 1));
    EXPECT_EQ(SubscribeAll(foreign, {{kAllWheelDrive, kEventgroup, "::1", client.local_port()}}), std::make_pair(0, 1));
    // The refusals are logged a few times, not once per entry.
    long warned = 0;
    for (const auto& line : sut.Lines()) {
        if (line.find(" warn ") != std::string::npos && line.find("SOME/IP: refused:") != std::string::npos) ++warned;
    }
    EXPECT_GE(warned, 2);
    EXPECT_LT(warned, 40);
    other.unsubscribe(*service, kEventgroup);
    client.unsubscribe(*service, kEventgroup);
}

}  // namespace

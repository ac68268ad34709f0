// Hostile local clients against the real process's REST servers: connections that send nothing,
// a header byte a second or a body byte a second, below the connection bounds and past them, and
// a client holding every event stream it may, do not keep other clients from being served, and
// the process still stops at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gateway_process.h"
#include "network_namespace.h"
#include "rest_attackers.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using system_test::GatewayProcess;

using system_test::Exchange;
using system_test::HeldConnections;
using system_test::Holding;
using system_test::kRestPort;
// Extra addresses of the test's own loopback, for attackers other than the local clients at ::1.
constexpr const char* kAttackers[] = {"fd00::2", "fd00::3", "fd00::4", "fd00::5", "fd00::6"};
constexpr char kGet[] = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// The server closed the connection (end of stream or reset) within `limit` without sending a byte.
bool ClosedUnanswered(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

class RestHostileClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (addresses) return;  // added for an earlier suite of this fixture
        addresses = std::all_of(std::begin(kAttackers), std::end(kAttackers),
                                [](const char* address) { return system_test::AddLoopbackAddress(address); });
    }
    void SetUp() override {
        if (!addresses) GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        // 1,200 held connections and their reopening need more descriptors than a shell gives.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
        ::setrlimit(RLIMIT_NOFILE, &limit);
        system_test::SmallAsanQuarantine(QuarantineMegabytes());
        sut = std::make_unique<GatewayProcess>(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(sut->WaitForLine("All TeKa services are provided", 20s));
        ASSERT_TRUE(sut->WaitForLine("TcpIp_MainFunction thread started", 10s));
    }
    void TearDown() override {
        if (sut && !stopped) {
            sut->Signal(SIGKILL);
            sut->WaitForExit(10s);
        }
    }

    virtual int QuarantineMegabytes() const { return 16; }

    // SIGTERM under an attack: the process ends within 2 s, with exit code 0.
    void ExpectSigtermEndsItWithinTwoSeconds() {
        const auto signalled = Clock::now();
        sut->Signal(SIGTERM);
        const auto status = sut->WaitForExit(10s);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
        stopped = true;
        ASSERT_TRUE(status) << "no exit within 10 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_LT(took, 2s) << took.count() << " ms";
        std::printf("SIGTERM to exit under the attack: %ld ms\n", static_cast<long>(took.count()));
    }

    static inline bool addresses = false;
    std::unique_ptr<GatewayProcess> sut;
    bool stopped = false;
};

// Past the bounds the attackers open a couple of thousand connections a second: freed memory kept
// for the sanitizer's use-after-free checks would read as growth.
class RestHostileClientsPastTheBounds : public RestHostileClients {
protected:
    int QuarantineMegabytes() const override { return 4; }
};

TEST_F(RestHostileClients, IdleAndSlowConnectionsDelayNoGetAndSigtermStillEndsTheProcess) {
    const std::string get = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(Exchange("::1", get).rfind("HTTP/1.1 200", 0), 0U);
    const auto hwmBefore = sut->StatusKb("VmHWM");
    ASSERT_TRUE(hwmBefore);

    std::vector<long> latencies;
    int failed = 0;
    {
        HeldConnections idle({"fd00::2"}, 1000, Holding::kNothing);
        HeldConnections slow({"fd00::3"}, 200, Holding::kHead);
        std::this_thread::sleep_for(1s);
        const auto end = Clock::now() + 20s;
        while (Clock::now() < end) {
            const auto sent = Clock::now();
            const std::string answer = Exchange("::1", get);
            latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
            if (answer.rfind("HTTP/1.1 200", 0) != 0) ++failed;
            std::this_thread::sleep_until(sent + 250ms);
        }
        const auto hwm = sut->StatusKb("VmHWM");
        ASSERT_TRUE(hwm);
        EXPECT_LT(*hwm - *hwmBefore, 64L * 1024L) << "VmHWM " << *hwmBefore << " -> " << *hwm << " kB";
        std::printf("held: %zu idle and %zu slow connections opened; VmHWM %ld -> %ld kB\n", idle.Opened(),
                    slow.Opened(), *hwmBefore, *hwm);

        ExpectSigtermEndsItWithinTwoSeconds();
    }
    ASSERT_FALSE(latencies.empty());
    std::sort(latencies.begin(), latencies.end());
    EXPECT_EQ(failed, 0) << "GETs not answered 200";
    EXPECT_LT(latencies.back(), 1000) << "slowest GET in ms";
    std::printf("%zu GETs under the attack: median %ld ms, slowest %ld ms\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
    for (const auto& line : sut->SanitizerReports()) ADD_FAILURE() << "sanitizer: " << line;
}

// One step past the connection bounds: 1,100 connections from ::1 (where every local client is)
// that send nothing, then 1,100 that send a head byte a second, then 4,200 that send nothing from
// five other addresses (past the total), each reopened as the server closes it, then 1,100 from
// ::1 that send a whole POST head and then a body byte a second, reopened as fast as the server
// ends them, 20 s each. The connections that make the bound wait for their peers, however briefly,
// so each newcomer is admitted in the place of one of them: a GET on a new connection from ::1
// every 100 ms is answered at its first try within a second (at least 99 of 100), and the 16 event
// streams of a client at ::1 are kept throughout.
TEST_F(RestHostileClientsPastTheBounds, IdleAndSlowConnectionsMakeRoomForOthers) {
    ASSERT_EQ(Exchange("::1", kGet).rfind("HTTP/1.1 200", 0), 0U);
    const std::string path = "/RollingAbility/switchControls";
    std::vector<std::unique_ptr<test_common::SseReader>> streams;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<test_common::SseReader>(kRestPort, path));
        ASSERT_TRUE(streams.back()->WaitSubscribed()) << "stream " << i;
    }
    const auto hwmBefore = sut->StatusKb("VmHWM");
    ASSERT_TRUE(hwmBefore);

    struct Attack {
        const char* what;
        std::vector<const char*> sources;
        std::size_t perSource;
        Holding holding;
        bool atOnce = false;
    };
    const std::vector<Attack> attacks = {
        {"1,100 idle from ::1", {"::1"}, 1100, Holding::kNothing},
        {"1,100 slow from ::1", {"::1"}, 1100, Holding::kHead},
        {"4,200 idle from five addresses", {std::begin(kAttackers), std::end(kAttackers)}, 840, Holding::kNothing},
        {"1,100 holding POST bodies from ::1, reopened at once", {"::1"}, 1100, Holding::kBody, true},
    };
    for (const auto& attack : attacks) {
        std::vector<std::unique_ptr<HeldConnections>> held;
        for (const char* source : attack.sources) {
            held.push_back(std::make_unique<HeldConnections>(std::vector<std::string>{source}, attack.perSource,
                                                             attack.holding, attack.atOnce));
        }
        std::this_thread::sleep_for(2s);  // at the bound, the first heads and bodies past their second
        const auto tries = system_test::TryGets("/RollingAbility", 200, 100ms);  // 20 s
        std::size_t opened = 0;
        for (const auto& h : held) opened += h->Opened();
        std::printf("%s: %zu of %zu GETs answered within 1 s, slowest %ld ms; %zu connections opened; VmHWM %ld kB\n",
                    attack.what, tries.answered, tries.sent, tries.slowest, opened, sut->StatusKb("VmHWM").value_or(0));
        EXPECT_GE(tries.answered * 100, tries.sent * 99)
            << attack.what << ": " << tries.answered << " of " << tries.sent;
        if (&attack != &attacks.back()) continue;

        // The last attack still runs.
        ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            EXPECT_TRUE(streams[i]->WaitFor("event: create")) << "stream " << i << " was not kept";
        }
        const auto hwm = sut->StatusKb("VmHWM");
        ASSERT_TRUE(hwm);
        EXPECT_LT(*hwm - *hwmBefore, 64L * 1024L) << "VmHWM " << *hwmBefore << " -> " << *hwm << " kB";
        std::printf("VmHWM %ld -> %ld kB\n", *hwmBefore, *hwm);
        ExpectSigtermEndsItWithinTwoSeconds();
    }
    for (const auto& line : sut->SanitizerReports()) ADD_FAILURE() << "sanitizer: " << line;
}

// Heads of nearly the head limit that never end, from 1,200 connections of two addresses: what
// they hold is bounded in all (without the bound, about 70 kB each), and a small GET is still
// answered.
TEST_F(RestHostileClients, FatUnfinishedHeadsHoldBoundedMemory) {
    const std::string get = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(Exchange("::1", get).rfind("HTTP/1.1 200", 0), 0U);
    const auto hwmBefore = sut->StatusKb("VmHWM");
    ASSERT_TRUE(hwmBefore);
    const std::string fat = "GET /RollingAbility HTTP/1.1\r\nX-Fill: " + std::string(60000, 'a');
    std::vector<int> held;
    for (const auto& [source, count] : {std::pair{"fd00::2", 1000}, std::pair{"fd00::3", 200}}) {
        for (int i = 0; i < count; ++i) {
            const int fd = system_test::ConnectRest(source, false);
            if (fd < 0) continue;
            ::send(fd, fat.data(), fat.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            held.push_back(fd);
        }
    }
    std::this_thread::sleep_for(2s);  // within the 5 s a head may take
    const auto sent = Clock::now();
    EXPECT_EQ(Exchange("::1", get).rfind("HTTP/1.1 200", 0), 0U) << "a small GET beside them";
    EXPECT_LT(Clock::now() - sent, 1s);
    const auto hwm = sut->StatusKb("VmHWM");
    ASSERT_TRUE(hwm);
    EXPECT_LT(*hwm - *hwmBefore, 64L * 1024L) << "VmHWM " << *hwmBefore << " -> " << *hwm << " kB";
    std::printf("%zu fat heads held: VmHWM %ld -> %ld kB\n", held.size(), *hwmBefore, *hwm);
    for (const int fd : held) ::close(fd);
}

// At its address's bound a newcomer is admitted, and the connection of that address that has
// waited longest for its request is closed, without an answer, to make room.
TEST_F(RestHostileClients, AtItsAddressBoundTheLongestIdleConnectionMakesRoom) {
    // The server closes a connection that sends nothing after 2 s: the bound is reached well
    // within that.
    std::vector<int> held;
    for (int i = 0; i < 1024; ++i) {
        const int fd = system_test::ConnectRest("fd00::2", false);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    std::this_thread::sleep_for(200ms);  // taken in by the server, in order
    const auto opened = Clock::now();
    const int newcomer = system_test::ConnectRest("fd00::2", false);
    ASSERT_GE(newcomer, 0);
    EXPECT_TRUE(ClosedUnanswered(held.front(), 1000ms)) << "the oldest idle connection was kept";
    EXPECT_LT(Clock::now() - opened, 1500ms);
    pollfd p{held.back(), POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "the youngest was closed too";
    ::send(newcomer, kGet, sizeof kGet - 1, MSG_NOSIGNAL);
    char answer[16] = {};
    const timeval timeout{5, 0};
    ::setsockopt(newcomer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    EXPECT_GT(::recv(newcomer, answer, sizeof answer - 1, MSG_WAITALL), 0);
    EXPECT_EQ(std::string(answer).rfind("HTTP/1.1 200", 0), 0U) << "the newcomer is served: " << answer;
    ::close(newcomer);
    EXPECT_EQ(Exchange("fd00::3", kGet).rfind("HTTP/1.1 200", 0), 0U) << "another address is still served";
    for (const int fd : held) ::close(fd);
}

// A client at one address holding all the event streams it may does not take the others'.
TEST_F(RestHostileClients, OneClientsEventStreamsLeaveSlotsForOthers) {
    const std::string path = "/RollingAbility/switchControls";
    const std::string subscribe = "GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";
    std::vector<int> held;
    std::string refusal;
    for (int i = 0; i < 40 && refusal.empty(); ++i) {
        const int fd = system_test::ConnectRest("fd00::2", false);
        ASSERT_GE(fd, 0);
        const timeval timeout{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::send(fd, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        const std::string answer = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
        if (answer.rfind("HTTP/1.1 200", 0) == 0) {
            held.push_back(fd);
        } else {
            refusal = answer;
            ::close(fd);
        }
    }
    EXPECT_EQ(refusal.rfind("HTTP/1.1 503", 0), 0U) << refusal;
    EXPECT_NE(refusal.find("Service Unavailable: too many subscriptions"), std::string::npos) << refusal;
    EXPECT_EQ(held.size(), 16U) << "streams one client address may hold";

    test_common::SseReader other(kRestPort, path);
    ASSERT_TRUE(other.WaitSubscribed());
    // Header id 0x00000219 is Com Rx I-PDU 86: it creates the rolling-ability switch elements.
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
    EXPECT_TRUE(other.WaitFor("event: create"));
    for (const int fd : held) ::close(fd);
}

}  // namespace

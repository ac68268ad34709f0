// REST clients that stop half-way, against the real process: event-stream subscribers that stop
// reading while events are written keep no poller busy, and bodies trickled in a byte at a time
// give the shared request memory back when their time is up, so that others' bodies are served.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway_process.h"
#include "network_namespace.h"
#include "tests/common/http_client.h"
#include "tunnel_traffic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using system_test::GatewayProcess;

constexpr std::uint16_t kRestPort = 8780;

// A connection from ::1 to the REST port that has sent `text`; -1 when refused. A small receive
// buffer when asked, so that a reader that stops fills it soon.
int Connect(const std::string& text, bool smallBuffer = false) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (smallBuffer) {
        const int size = 1;  // the kernel's least
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kRestPort);
    to.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    return fd;
}

// The status line of what the server sent on `fd` within `limit`, empty when nothing came,
// "closed" when the server closed it without a byte.
std::string StatusLine(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return {};
    char buffer[512];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return "closed";
    if (n < 0) return {};
    const std::string text(buffer, static_cast<std::size_t>(n));
    return text.substr(0, text.find("\r\n"));
}

class RestStalledClients : public ::testing::Test {
protected:
    void SetUp() override {
        // Before the process makes its sockets.
        if (!system_test::SmallTcpBuffers()) {
            GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        }
        sut = std::make_unique<GatewayProcess>(TSRO_GATEWAY_PATH);
        ASSERT_TRUE(sut->WaitForLine("All TeKa services are provided", 20s));
        ASSERT_TRUE(sut->WaitForLine("TcpIp_MainFunction thread started", 10s));
    }
    void TearDown() override {
        if (!sut) return;
        for (const auto& line : sut->SanitizerReports()) ADD_FAILURE() << "sanitizer: " << line;
    }

    std::unique_ptr<GatewayProcess> sut;
};

// Sixteen subscribers that read their answer and then nothing, while every received PDU changes
// every 2.5 s: their connections fill, and a write then waits for them until its time-out. A
// heartbeat timer that fired again at once while such a write waits kept a poller at a whole core
// (about a CPU-second a second, several seconds per stream); the process now spends what the PDUs
// and events cost.
TEST_F(RestStalledClients, EventStreamsWhoseReadersStopKeepNoPollerBusy) {
    static const char* const kServices[] = {"CruiseControl", "DrivingRange", "AWV",         "LaneAssist",
                                            "CarBody",       "Powertrain",   "Immobilizer", "ClampControl"};
    std::vector<int> streams;
    for (int i = 0; i < 16; ++i) {
        const std::string path = std::string("/") + kServices[i % std::size(kServices)];
        const int fd = Connect("GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n", true);
        ASSERT_GE(fd, 0);
        streams.push_back(fd);
        EXPECT_EQ(StatusLine(fd, 5000ms), "HTTP/1.1 200 OK") << path;
    }
    system_test::TunnelSender tunnel;
    ASSERT_TRUE(tunnel.Ok());
    std::mt19937 random(1);
    const auto before = sut->CpuSeconds();
    ASSERT_TRUE(before);
    const auto start = Clock::now();
    for (int round = 0; round < 8; ++round) {
        for (const auto& pdu : system_test::RxPdus()) {
            std::vector<std::uint8_t> data(pdu.length);
            for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
            tunnel.SendPdu(pdu.headerId, data);
        }
        std::this_thread::sleep_until(start + (round + 1) * 2500ms);
    }
    const auto after = sut->CpuSeconds();
    ASSERT_TRUE(after);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("the process spent %.2f CPU-seconds in %.1f s with 16 stalled streams\n", *after - *before, seconds);
    // Measured about 0.5 in 10 s under the sanitizer; the busy loop spent about 10 (5 on two cores).
    EXPECT_LT(*after - *before, seconds * 0.15) << "CPU-seconds in " << seconds << " s";
    for (const int fd : streams) ::close(fd);
}

// 150 bodies of the largest size and then 30 of 8 KB, each started and then sent a byte every
// 2.5 s (each read well within its time-out): they take the shared 8 MiB of request memory, and
// those past it have theirs from the ones that have waited longest, which are closed unanswered.
// A whole body has 5 s from its first byte, so the rest are answered 408 then and give the memory
// back. None is refused 413 while others wait with the memory, and a POST of 10 KB from another
// connection is answered as it was before them.
TEST_F(RestStalledClients, TrickledBodiesLetGoOfTheSharedRequestMemory) {
    // Header id 0x00000219 is Com Rx I-PDU 86: it creates the rolling-ability switch element, the
    // one resource that takes a POST. It is supervised, so it is sent again every second.
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
    ASSERT_TRUE(sut->WaitForLine("Added [ nGearEngaged ] object to TeKa service", 10s));
    std::atomic<bool> running{true};
    std::thread keepAlive([&running] {
        system_test::TunnelSender tunnel;
        while (running) {
            tunnel.SendPdu(0x00000219, {0x02, 0x01, 0x02, 0x02, 0x00});
            for (int i = 0; i < 10 && running; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    const std::string prefix = "/RollingAbility/switchControls/";
    const std::string list = test_common::HttpGet(kRestPort, "/RollingAbility/switchControls");
    const auto at = list.find(prefix);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string element = list.substr(at, prefix.size() + 36);
    const std::string post = R"({"switchValue":"active")" + std::string(10 * 1024, ' ') + "}";
    // A POST refused before its whole body is sent finds its connection closed.
    std::signal(SIGPIPE, SIG_IGN);
    auto postStatus = [&] {
        const auto answer = test_common::HttpClient(kRestPort).Post(element, post, "application/json");
        return answer ? answer->status : -1;
    };
    ASSERT_EQ(postStatus(), 200) << "before the trickles";

    std::vector<int> trickles;
    for (const auto& [count, length] : {std::pair{150, 65536}, std::pair{30, 8192}}) {
        const std::string head =
            "POST " + element +
            " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(length) +
            "\r\n\r\n{";
        for (int i = 0; i < count; ++i) {
            const int fd = Connect(head);
            ASSERT_GE(fd, 0);
            trickles.push_back(fd);
        }
    }
    const auto start = Clock::now();
    std::vector<std::string> answers(trickles.size());
    std::vector<int> during;
    auto nextByte = start + 2500ms;
    auto nextPost = start + 7s;
    while (Clock::now() < start + 15s) {
        std::this_thread::sleep_until(std::min(nextByte, nextPost));
        for (std::size_t i = 0; i < trickles.size(); ++i) {
            if (answers[i].empty()) answers[i] = StatusLine(trickles[i], 0ms);
        }
        if (Clock::now() >= nextByte) {
            for (std::size_t i = 0; i < trickles.size(); ++i) {
                if (answers[i].empty()) ::send(trickles[i], " ", 1, MSG_NOSIGNAL);
            }
            nextByte += 2500ms;
        }
        if (Clock::now() >= nextPost) {
            during.push_back(postStatus());
            nextPost += 1s;
        }
    }
    running = false;
    keepAlive.join();

    std::size_t timedOut = 0;
    std::size_t closed = 0;
    for (const auto& answer : answers) {
        timedOut += answer.rfind("HTTP/1.1 408", 0) == 0 ? 1 : 0;
        closed += answer == "closed" ? 1 : 0;
    }
    std::printf("trickled bodies: %zu answered 408, %zu closed for the memory of others, of %zu\n", timedOut, closed,
                answers.size());
    EXPECT_EQ(timedOut + closed, answers.size()) << "every trickle is answered 408 or closed within 15 s";
    EXPECT_GE(timedOut, 130U) << "most of them held their memory until their time was up";
    EXPECT_GE(closed, 20U) << "past the budget, none had room from those waiting longest";
    ASSERT_FALSE(during.empty());
    for (const int status : during) EXPECT_EQ(status, 200) << "a POST of 10 KB beside the trickles";
    for (const int fd : trickles) ::close(fd);
}

}  // namespace

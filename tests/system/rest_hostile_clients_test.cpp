// Hostile local clients against the real process's REST servers: connections that send nothing
// or a header byte a second, and a client holding every event stream it may, do not keep other
// clients from being served, and the process still stops at once.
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
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway_process.h"
#include "network_namespace.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using system_test::GatewayProcess;

constexpr std::uint16_t kRestPort = 8780;

// A TCP connection from `source` to the REST port; non-blocking when asked; -1 when refused.
int Connect(const char* source, bool nonBlocking) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source, &from.sin6_addr);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kRestPort);
    to.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` on a new connection from `source` and reads until the server closes it.
std::string Exchange(const char* source, const std::string& request, std::chrono::seconds limit = 5s) {
    const int fd = Connect(source, false);
    if (fd < 0) return {};
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// Connections from one address that the attack keeps open: each reopened when the server closes
// it. Slow ones send a request line, then one header byte a second.
class HeldConnections {
public:
    HeldConnections(const char* source, std::size_t count, bool slow)
        : m_Source(source), m_Slow(slow), m_Fds(count, -1), m_Thread([this] { Run(); }) {}
    ~HeldConnections() {
        m_Running = false;
        m_Thread.join();
        for (const int fd : m_Fds) {
            if (fd >= 0) ::close(fd);
        }
    }
    std::size_t Opened() const { return m_Opened.load(); }

private:
    void Run() {
        auto nextByte = Clock::now();
        while (m_Running) {
            const bool sendByte = m_Slow && Clock::now() >= nextByte;
            if (sendByte) nextByte += 1s;
            for (int& fd : m_Fds) {
                if (fd >= 0) {
                    pollfd p{fd, POLLIN, 0};
                    char buffer[512];
                    if (::poll(&p, 1, 0) > 0 && ::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                        ::close(fd);
                        fd = -1;
                    }
                }
                if (fd < 0) {
                    fd = Connect(m_Source, true);
                    if (fd < 0) continue;
                    ++m_Opened;
                    if (m_Slow) {
                        static constexpr char kStart[] = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n";
                        ::send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
                    }
                } else if (sendByte) {
                    ::send(fd, "X", 1, MSG_NOSIGNAL);
                }
            }
            std::this_thread::sleep_for(250ms);
        }
    }

    const char* const m_Source;
    const bool m_Slow;
    std::vector<int> m_Fds;
    std::atomic<bool> m_Running{true};
    std::atomic<std::size_t> m_Opened{0};
    std::thread m_Thread;
};

class RestHostileClients : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        addresses = system_test::AddLoopbackAddress("fd00::2") && system_test::AddLoopbackAddress("fd00::3");
    }
    void SetUp() override {
        if (!addresses) GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        // 1,200 held connections and their reopening need more descriptors than a shell gives.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 8192));
        ::setrlimit(RLIMIT_NOFILE, &limit);
        system_test::SmallAsanQuarantine();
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

    static inline bool addresses = false;
    std::unique_ptr<GatewayProcess> sut;
    bool stopped = false;
};

TEST_F(RestHostileClients, IdleAndSlowConnectionsDelayNoGetAndSigtermStillEndsTheProcess) {
    const std::string get = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(Exchange("::1", get).rfind("HTTP/1.1 200", 0), 0U);
    const auto hwmBefore = sut->StatusKb("VmHWM");
    ASSERT_TRUE(hwmBefore);

    std::vector<long> latencies;
    int failed = 0;
    {
        HeldConnections idle("fd00::2", 1000, false);
        HeldConnections slow("fd00::3", 200, true);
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

        const auto signalled = Clock::now();
        sut->Signal(SIGTERM);
        const auto status = sut->WaitForExit(10s);
        const auto took = Clock::now() - signalled;
        stopped = true;
        ASSERT_TRUE(status) << "no exit within 10 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        EXPECT_LT(took, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::printf("SIGTERM to exit under the attack: %ld ms\n",
                    static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    }
    ASSERT_FALSE(latencies.empty());
    std::sort(latencies.begin(), latencies.end());
    EXPECT_EQ(failed, 0) << "GETs not answered 200";
    EXPECT_LT(latencies.back(), 1000) << "slowest GET in ms";
    std::printf("%zu GETs under the attack: median %ld ms, slowest %ld ms\n", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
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
            const int fd = Connect(source, false);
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

TEST_F(RestHostileClients, AConnectionOverItsAddressBoundIsClosedAtOnce) {
    // The server closes a connection that sends nothing after 2 s: the bound is reached well
    // within that.
    std::vector<int> held;
    for (int i = 0; i < 1024; ++i) {
        const int fd = Connect("fd00::2", false);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
    }
    const auto opened = Clock::now();
    const int over = Connect("fd00::2", false);
    ASSERT_GE(over, 0);
    pollfd p{over, POLLIN, 0};
    char byte = 0;
    EXPECT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_LE(::recv(over, &byte, 1, MSG_DONTWAIT), 0) << "the connection over the bound was kept";
    EXPECT_LT(Clock::now() - opened, 1500ms);
    ::close(over);
    const std::string get = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(Exchange("fd00::3", get).rfind("HTTP/1.1 200", 0), 0U) << "another address is still served";
    for (const int fd : held) ::close(fd);
}

// A client at one address holding all the event streams it may does not take the others'.
TEST_F(RestHostileClients, OneClientsEventStreamsLeaveSlotsForOthers) {
    const std::string path = "/RollingAbility/switchControls";
    const std::string subscribe = "GET " + path + " HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";
    std::vector<int> held;
    std::string refusal;
    for (int i = 0; i < 40 && refusal.empty(); ++i) {
        const int fd = Connect("fd00::2", false);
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

// The stack over the real UDP/IPv6 socket on ::1: the test plays the tunnel peer on port 12345.
// Each case runs in a process of its own (see io.cmake) and holds the "tunnel" resource lock.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/TcpIp.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Raised on the stack's reception thread and polled by the test thread. It is not reset between
// cases, so thresholds such as 2, 3 or 200 count from process start and hold only with one case
// per process.
std::atomic<unsigned> g_Received{0};
std::mutex g_IdsMutex;
std::vector<PduIdType> g_Ids;  // guarded by g_IdsMutex

// Relaxed order is enough for a pure count, but seeing the new count does not make the Com buffers
// visible. A test that reads them must take the stack mutex first. TRUE accepts the I-PDU.
boolean CountDelivery(PduIdType id, const PduInfoType*) {
    g_Received.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> const lock(g_IdsMutex);
    g_Ids.push_back(id);
    return TRUE;
}

sockaddr_in6 Loopback(std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    return a;
}

// A UDP socket on ::1 (port 0: any).
class UdpSocket {
public:
    // A constructor cannot use ASSERT, so the bind result is kept for Bound(). A failed socket()
    // leaves -1, which bind refuses too, so m_Bound covers both failures.
    explicit UdpSocket(std::uint16_t port) : m_Fd(::socket(AF_INET6, SOCK_DGRAM, 0)) {
        sockaddr_in6 const local = Loopback(port);
        m_Bound = ::bind(m_Fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~UdpSocket() { ::close(m_Fd); }
    bool Bound() const { return m_Bound; }
    // The send result is dropped on purpose: a datagram that gets lost shows up as a WaitFor
    // timeout in the test.
    void SendToGateway(Bytes const& datagram) const {
        sockaddr_in6 const to = Loopback(12346u);
        (void)::sendto(m_Fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    // Every datagram that is already queued (waiting up to `wait` for the first).
    std::vector<Bytes> Drain(std::chrono::milliseconds wait) const {
        std::vector<Bytes> out;
        pollfd p{m_Fd, POLLIN, 0};
        // Only the first poll waits. Once something has arrived the timeout is 0, so the loop ends
        // as soon as the queue is empty.
        while (::poll(&p, 1, out.empty() ? static_cast<int>(wait.count()) : 0) > 0) {
            // Larger than the biggest UDP payload, so recv never cuts a datagram short and the
            // size checks see its true length.
            Bytes buffer(65536);
            ssize_t const n = ::recv(m_Fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                break;
            }
            buffer.resize(static_cast<std::size_t>(n));
            out.push_back(std::move(buffer));
        }
        return out;
    }

private:
    int m_Fd;
    bool m_Bound = false;
};

// Builds a PDU as a 4-byte header id and a 4-byte length, both big-endian, followed by the data.
// Id 0x00000002 with 4 bytes gives 00 00 00 02 00 00 00 04 and the data, 12 bytes in all. The
// upper two length bytes stay 0, so data may hold at most 65535 bytes.
Bytes Pdu(std::uint32_t headerId, Bytes const& data) {
    Bytes out{static_cast<std::uint8_t>(headerId >> 24),
              static_cast<std::uint8_t>(headerId >> 16),
              static_cast<std::uint8_t>(headerId >> 8),
              static_cast<std::uint8_t>(headerId),
              0,
              0,
              static_cast<std::uint8_t>(data.size() >> 8),
              static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Finds the I-PDU's buffer through the configuration image: records are 48 bytes apart from byte
// 240, so id 91 starts at 240 + 4368 = 4608. Length and offset are little-endian 16-bit values at
// bytes 8 and 10 of the record. The id is not range-checked, and the caller holds the stack mutex
// while the bytes are copied.
Bytes RxIpduBuffer(PduIdType id) {
    const std::uint8_t* record = &Com_ConfigLayout.Image[240u + 48u * id];
    std::uint16_t const length = static_cast<std::uint16_t>(record[8] | (record[9] << 8));
    std::uint16_t const offset = static_cast<std::uint16_t>(record[10] | (record[11] << 8));
    return Bytes(Com_gDataMemPtr + offset, Com_gDataMemPtr + offset + length);
}

// Polls on the caller's thread, about once per millisecond. The condition runs at least once and
// may have side effects: some cases run a stack cycle or a bind attempt in it.
bool WaitFor(auto condition, std::chrono::milliseconds limit) {
    auto const deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class StackSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ara::log::InitLogging("Tsro", "test", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
        Com_SetRxCalloutHook(CountDelivery);
    }
    // Runs after the test body's locals are gone, so a stack object declared there has already
    // been destroyed when the hook is removed.
    void TearDown() override { Com_SetRxCalloutHook(nullptr); }
};

TEST_F(StackSystemTest, ReceivesAndTransmitsOverLoopback) {
    // Takes the port the stack transmits to before the first cycle runs.
    UdpSocket peer(12345u);
    ASSERT_TRUE(peer.Bound()) << "port 12345 on ::1 is in use";
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();  // opens the socket and goes online
    ASSERT_EQ(SoAd_GetSoConState(0u), 4u);

    // Two PDUs in one datagram; then one from another source port of the same address.
    Bytes const a{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes const b{8, 7, 6, 5};  // Com Rx 91 is 4 bytes long
    Bytes datagram = Pdu(0x00010026u, a);
    Bytes const second = Pdu(0x00000002u, b);
    datagram.insert(datagram.end(), second.begin(), second.end());
    peer.SendToGateway(datagram);
    ASSERT_TRUE(WaitFor([] { return g_Received.load() >= 2u; }, 2000ms));
    {
        // Reception writes the Com buffers under this mutex. Holding it keeps both copies
        // consistent and makes the delivered bytes visible here.
        std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
        Bytes const buffer1 = RxIpduBuffer(1u);
        EXPECT_EQ(Bytes(buffer1.begin(), buffer1.begin() + 8), a);
        EXPECT_EQ(RxIpduBuffer(91u), b);
    }
    UdpSocket otherPort(0u);
    // A single data byte is enough, since only the delivery count is checked from here on.
    otherPort.SendToGateway(Pdu(0x00010026u, {9}));
    EXPECT_TRUE(WaitFor([] { return g_Received.load() >= 3u; }, 2000ms)) << "any source port of the peer counts";

    // Transmission: each Tx I-PDU once per 10 cycles, one PDU per datagram.
    (void)peer.Drain(50ms);
    std::map<std::uint32_t, std::vector<Bytes>> byHeader;
    std::size_t total = 0;
    for (int cycle = 0; cycle < 20; ++cycle) {
        sut.Rte_Adaption_Main();
        // Cycles 0 and 10 wait up to 200 ms for a first datagram, the others 5 ms. A datagram that
        // misses one drain stays queued for the next.
        for (Bytes& d : peer.Drain(cycle % 10 == 0 ? 200ms : 5ms)) {
            ASSERT_GE(d.size(), 8u);
            // A second PDU in the same datagram would make it longer than the 8 header bytes plus
            // the first PDU's length.
            EXPECT_EQ(d.size(), 8u + ((d[6] << 8) | d[7])) << "one PDU per datagram";
            std::uint32_t const id = (std::uint32_t{d[0]} << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
            byHeader[id].push_back(std::move(d));
            ++total;
        }
    }
    // 20 cycles are two periods of 10, so 20 different header ids sent twice each make 40
    // datagrams.
    EXPECT_EQ(total, 40u);
    EXPECT_EQ(byHeader.size(), 20u);
    // operator[] inserts an empty entry for an unknown id, so the map's size is checked before
    // this line, and this assertion guards the [0] below.
    ASSERT_EQ(byHeader[0x00000001u].size(), 2u);
    EXPECT_THAT(Bytes(byHeader[0x00000001u][0].begin(), byHeader[0x00000001u][0].begin() + 8),
                ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 4));
    ASSERT_EQ(byHeader[0x00000409u].size(), 2u);
    EXPECT_EQ(byHeader[0x00000409u][0].size(), 9u);
    sut.Rte_Adaption_Stop();
}

TEST_F(StackSystemTest, StopsPromptlyWhileDatagramsKeepArriving) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    ASSERT_EQ(SoAd_GetSoConState(0u), 4u);
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        UdpSocket peer(0u);
        Bytes const datagram = Pdu(0x00010026u, {1, 2, 3, 4, 5, 6, 7, 8});
        while (sending.load()) {
            peer.SendToGateway(datagram);
            std::this_thread::sleep_for(50us);
        }
    });
    // Stack cycles go on beside the reception, as in the main loop.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Each poll also runs one stack cycle, so transmission and reception compete until 200
            // deliveries prove that datagrams are flowing.
            sut.Rte_Adaption_Main();
            return g_Received.load() >= 200u;
        },
        5000ms));
    auto const start = std::chrono::steady_clock::now();
    sut.Rte_Adaption_Stop();
    auto const took = std::chrono::steady_clock::now() - start;
    unsigned const atStop = g_Received.load();
    // The sender still runs here and can send up to 2000 datagrams in this time (100 ms at 50 us),
    // so a receive thread that outlived the stop would raise the count.
    std::this_thread::sleep_for(100ms);  // datagrams keep coming
    sending.store(false);
    sender.join();
    EXPECT_LT(took, 100ms);
    EXPECT_EQ(g_Received.load(), atStop) << "a datagram was processed after the stop";
    EXPECT_TRUE(capture.Contains("TcpIp_MainFunction thread stopped.", "TCP"));
    EXPECT_TRUE(capture.Contains("successfully joined TcpIp-thread", "TCP"));
}

// Every retry says "Binding failed!"; the address, the port and the reason come once, at the first
// failure, and the bind that succeeds at last says so once.
TEST_F(StackSystemTest, BindFailureIsRetriedByLaterCycles) {
    ara::log::testing::LogCapture capture;
    // Holds the stack's own port so that its bind fails. The pointer lets the test close the
    // socket midway.
    auto blocker = std::make_unique<UdpSocket>(12346u);
    ASSERT_TRUE(blocker->Bound());
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    // One call of the main function makes three bind attempts here, each with its own line.
    EXPECT_EQ(capture.Count("TcpIp_Bind : Binding failed!", "TCP"), 3u);
    EXPECT_EQ(capture.Count("TcpIp_Bind : cannot bind ::1 12346 Address already in use", "TCP"), 1u);
    EXPECT_EQ(capture.Count("bind failed:", "TCP"), 0u) << "the reason is in that one line";
    EXPECT_EQ(SoAd_GetSoConState(0u), 1u) << "stays in reconnect";
    EXPECT_EQ(capture.Count("TcpIp_Bind : bound", "TCP"), 0u);
    // Closing the blocker frees the port, and a single further cycle must then be enough to go
    // online.
    blocker.reset();
    sut.Rte_Adaption_Main();
    EXPECT_EQ(SoAd_GetSoConState(0u), 4u);
    EXPECT_EQ(capture.Count("TcpIp_Bind : bound ::1 12346 after failed attempts", "TCP"), 1u);
    // The capture still holds the first cycle's lines, so a count of 1 means that the second cycle
    // added none.
    EXPECT_EQ(capture.Count("TcpIp_Bind : cannot bind", "TCP"), 1u);
    // The emulator's peer survives the failed first request: reception from ::1 works.
    UdpSocket peer(0u);
    peer.SendToGateway(Pdu(0x00010026u, {5}));
    EXPECT_TRUE(WaitFor([] { return g_Received.load() >= 1u; }, 2000ms));
    sut.Rte_Adaption_Stop();
}

TEST_F(StackSystemTest, StopThenDestructorShutDownOnce) {
    ara::log::testing::LogCapture capture;
    {
        asr::Rte_Adaption sut;
        EXPECT_TRUE(capture.Contains("Rte_Adaption::Rte_Adaption: instance created.", "RTEA"));
        sut.Rte_Adaption_Main();
        std::this_thread::sleep_for(20ms);  // the thread waits for a datagram that never comes
        auto const start = std::chrono::steady_clock::now();
        sut.Rte_Adaption_Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
        EXPECT_EQ(capture.Count("socket closed successfully", "TCP"), 1u);
    }
    EXPECT_TRUE(capture.Contains("Rte_Adaption::~Rte_Adaption: instance destructed.", "RTEA"));
    // Counts run over both shut-downs: the destructor repeats the stop, finds the socket already
    // closed and logs its join message again, while the close and the thread's end stay at one.
    EXPECT_EQ(capture.Count("socket closed successfully", "TCP"), 1u);
    EXPECT_EQ(capture.Count("socket already closed", "TCP"), 1u);
    EXPECT_EQ(capture.Count("successfully joined TcpIp-thread", "TCP"), 2u);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread stopped.", "TCP"), 1u);
    EXPECT_GE(capture.Count("Found QEMU IP address"), 2u) << "start-up and every bind test for the emulator";
}

// On the kernel's socket: a close of the bound socket wakes and ends its thread (a close alone
// would not wake the receive), the port is free again, and a new socket binds with a thread.
TEST_F(StackSystemTest, ACloseStopsTheThreadAndTheSocketBindsAgain) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kInfo);
    TcpIp_Init(nullptr);
    for (unsigned socket = 0; socket < 2u; ++socket) {
        TcpIp_SocketIdType id = 0u;
        bool bound = false;
        ASSERT_TRUE(WaitFor(
            [&] {
                // With no SoAd in between, the test takes the stack mutex itself. It is released
                // between attempts, so the previous thread can finish winding down.
                std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
                std::uint16_t port = 12346u;
                if (TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id) != E_OK) {
                    return false;
                }
                bound = TcpIp_Bind(id, 0u, &port) == E_OK;
                // The layer supports one socket at a time, so a socket left open after a failed
                // bind would make the next TcpIp_GetSocket fail.
                if (!bound) {
                    (void)TcpIp_Close(id, TRUE);
                }
                return bound;
            },
            2000ms));
        // The capture is not cleared between rounds, so the expected count is 1 in the first round
        // and 2 in the second.
        ASSERT_TRUE(WaitFor([&] { return capture.Count("thread started", "TCP") == socket + 1u; }, 2000ms));
        std::this_thread::sleep_for(20ms);  // into its receive
        {
            std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
            EXPECT_EQ(TcpIp_Close(id, FALSE), E_OK);
        }
        // Waits with the mutex released. No datagram is sent in this case, so only the close can
        // have ended the receive.
        EXPECT_TRUE(WaitFor([&] { return capture.Count("thread stopped.", "TCP") == socket + 1u; }, 500ms));
    }
    TcpIp_DeInit();
    EXPECT_FALSE(capture.Contains("failed:", "TCP")) << "e.g. the port still taken by the closed socket";
}

}  // namespace

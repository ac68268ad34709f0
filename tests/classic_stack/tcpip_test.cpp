// TcpIp layer refusals and shut-down without a bound socket, the emulator test, the receive buffer
// and the batched reception on scripted socket tables. Each case runs in a process of its own (see
// io.cmake).
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/TcpIp.h"
#include "classic_stack/TunnelSettings.h"
#include "classic_stack/testing/FakeSocketApi.h"
#include "os/os_call.h"

namespace {

using ara::log::testing::LogCapture;

TEST(TcpIpTest, DeInitBeforeAnySocket) {
    LogCapture capture;
    TcpIp_Init(nullptr);
    EXPECT_TRUE(capture.Contains("TCP/IP adapter initialized", "TCP"));
    TcpIp_DeInit();
    EXPECT_EQ(capture.Count("TcpIp_DeInit socket already closed", "TCP"), 1u);
    EXPECT_EQ(capture.Count("TcpIp_DeInit comRxThread is already invalid", "TCP"), 1u);
    for (auto const& line : capture.Lines()) {
        if (line.find("already") != std::string::npos) {
            EXPECT_NE(line.find(" warn "), std::string::npos) << line;
        }
    }
}

TEST(TcpIpTest, SocketAndBindRefusals) {
    LogCapture capture;
    TcpIp_SocketIdType id = 0u;
    EXPECT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id), E_NOT_OK) << "not initialised";
    TcpIp_Init(nullptr);
    ASSERT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id), E_OK);
    TcpIp_SocketIdType second = 0u;
    EXPECT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &second), E_NOT_OK);
    EXPECT_TRUE(capture.Contains("TcpIp_GetSocket : Only one socket supported.", "TCP"));

    std::uint16_t port = 0u;
    EXPECT_EQ(TcpIp_Bind(id, 0u, &port), E_NOT_OK);
    EXPECT_TRUE(capture.Contains(": Port not set and automatic selection not supported.", "TCP"));
    port = 12346u;
    EXPECT_EQ(TcpIp_Bind(static_cast<TcpIp_SocketIdType>(id + 1u), 0u, &port), E_NOT_OK);
    EXPECT_TRUE(capture.Contains(": Failed to bind unknown socket.", "TCP"));

    EXPECT_EQ(TcpIp_ChangeParameter(id, 0u, nullptr), E_NOT_OK);
    EXPECT_TRUE(capture.Contains("TcpIp_ChangeParameter  not supported.", "TCP") ||
                capture.Contains("TcpIp_ChangeParameter not supported.", "TCP"));

    EXPECT_EQ(TcpIp_Close(static_cast<TcpIp_SocketIdType>(id + 1u), FALSE), E_OK);
    EXPECT_TRUE(capture.Contains("TcpIp_Close  Invalid socket.", "TCP") ||
                capture.Contains("TcpIp_Close Invalid socket.", "TCP"));
    EXPECT_EQ(TcpIp_Close(id, FALSE), E_OK);
    // After a close the layer takes a new socket again.
    ASSERT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id), E_OK);
    TcpIp_DeInit();
    TcpIp_DeInit();  // tolerated: only logs
    EXPECT_EQ(capture.Count("socket closed successfully", "TCP"), 1u);
    EXPECT_EQ(capture.Count("socket already closed", "TCP"), 1u);
}

TEST(TcpIpTest, UdpTransmitRefusesOversizedCopy) {
    LogCapture capture;
    TcpIp_Init(nullptr);
    TcpIp_SockAddrType remote{TCPIP_AF_INET6, 12345u, {}};
    remote.addr[15] = 1u;
    EXPECT_EQ(TcpIp_UdpTransmit(3u, nullptr, &remote, 65527u), E_NOT_OK);
    EXPECT_TRUE(capture.Contains("TcpIp_UdpTransmit Failed to copy data to buffer.", "TCP"));
    std::uint8_t const data[1] = {0};
    EXPECT_EQ(TcpIp_UdpTransmit(3u, data, nullptr, 1u), E_NOT_OK) << "no remote address";
}

ifaddrs Entry(sockaddr* address, ifaddrs* next) {
    ifaddrs entry{};
    entry.ifa_addr = address;
    entry.ifa_next = next;
    return entry;
}

TEST(TcpIpTest, EmulatorDetection) {
    std::uint8_t const wanted[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42};
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    sockaddr_in6 other{};
    other.sin6_family = AF_INET6;
    other.sin6_addr.s6_addr[15] = 1;
    sockaddr_in6 match{};
    match.sin6_family = AF_INET6;
    std::memcpy(&match.sin6_addr, wanted, 16);

    ifaddrs last = Entry(reinterpret_cast<sockaddr*>(&v4), nullptr);
    ifaddrs noAddress = Entry(nullptr, &last);
    ifaddrs ipv6Other = Entry(reinterpret_cast<sockaddr*>(&other), &noAddress);
    EXPECT_FALSE(asr::detail::InterfaceListHasAddress(&ipv6Other, wanted));
    EXPECT_FALSE(asr::detail::InterfaceListHasAddress(nullptr, wanted));
    ifaddrs hit = Entry(reinterpret_cast<sockaddr*>(&match), &ipv6Other);
    EXPECT_TRUE(asr::detail::InterfaceListHasAddress(&hit, wanted));

    // With the default settings the emulator's address is ::1, which a Linux host carries.
    LogCapture capture;
    EXPECT_TRUE(asr::Rte_Adaption_Is_Qemu());
    EXPECT_TRUE(
        capture.Contains("bool asr::Rte_Adaption_Is_Qemu() Found QEMU IP address, preparing QEMU configuration"));
}

}  // namespace

namespace {

TEST(TcpIpTest, AddressSettingsParse) {
    struct Case {
        const char* text;
        bool valid;
        std::uint8_t first;
        std::uint8_t last;
    };
    Case const cases[] = {
        {"::1", true, 0x00, 0x01},
        {"::", true, 0x00, 0x00},
        {"2001:db8::20", true, 0x20, 0x20},
        {"fd00:0:0:0:0:0:0:2", true, 0xfd, 0x02},
        {"2001:DB8:1::", true, 0x20, 0x00},
        {"1::2::3", false, 0, 0},
        {"1:2:3:4:5:6:7", false, 0, 0},
        {"1:2:3:4:5:6:7:8:9", false, 0, 0},
        {"12345::", false, 0, 0},
        {"::1:", false, 0, 0},
        {"g::", false, 0, 0},
        {"127.0.0.1", false, 0, 0},
        {"", false, 0, 0},
    };
    for (Case const& c : cases) {
        auto const parsed = asr::tunnel::ParseIpv6(c.text);
        EXPECT_EQ(parsed.valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(parsed.bytes[0], c.first) << c.text;
            EXPECT_EQ(parsed.bytes[15], c.last) << c.text;
            in6_addr reference{};
            ASSERT_EQ(::inet_pton(AF_INET6, c.text, &reference), 1) << c.text;
            EXPECT_EQ(std::memcmp(parsed.bytes.data(), &reference, 16), 0) << c.text;
        }
    }
}

}  // namespace

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Receive buffer sizes as a kernel grants them: SO_RCVBUFFORCE only when permitted, SO_RCVBUF
// up to the system limit, and getsockopt reads twice the size granted.
struct KernelBuffer {
    static inline bool forcePermitted = false;
    static inline int limit = 212992;
    static inline int granted = 0;
    static inline int plainCalls = 0;

    static const tsro::os::Api& Api() {
        static const tsro::os::Api api = [] {
            tsro::os::Api a = asr::testing::FakeSocketApi::Api();
            a.setsockopt = [](int, int level, int name, const void* value, socklen_t) {
                int asked = 0;
                std::memcpy(&asked, value, sizeof asked);
                if (level == SOL_SOCKET && name == SO_RCVBUFFORCE) {
                    if (!forcePermitted) {
                        errno = EPERM;
                        return -1;
                    }
                    granted = asked;
                } else if (level == SOL_SOCKET && name == SO_RCVBUF) {
                    ++plainCalls;
                    granted = std::min(asked, limit);
                }
                return 0;
            };
            a.getsockopt = [](int, int, int, void* value, socklen_t* length) {
                int const reported = 2 * granted;
                std::memcpy(value, &reported, sizeof reported);
                *length = sizeof reported;
                return 0;
            };
            return a;
        }();
        return api;
    }
};

TEST(TcpIpTest, ReceiveBufferTakesTheForcedSizeOrTheSystemLimit) {
    struct Case {
        bool forcePermitted;
        int limit;
        int obtained;
        int plainCalls;
    };
    int const asked = asr::tunnel::kReceiveBufferBytes;
    Case const cases[] = {
        {true, 212992, asked, 0},          // beyond the limit where the process may
        {false, asked / 2, asked / 2, 1},  // else up to it: half of the ask is not "far below"
    };
    LogCapture capture;
    tsro::os::ScopedApi const fake(KernelBuffer::Api());
    TcpIp_Init(nullptr);
    for (Case const& c : cases) {
        KernelBuffer::forcePermitted = c.forcePermitted;
        KernelBuffer::limit = c.limit;
        KernelBuffer::plainCalls = 0;
        capture.Clear();
        TcpIp_SocketIdType id = 0u;
        ASSERT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id), E_OK);
        EXPECT_TRUE(capture.Contains("TcpIp_GetSocket : receive buffer bytes: " + std::to_string(c.obtained), "TCP"))
            << c.limit;
        EXPECT_EQ(KernelBuffer::plainCalls, c.plainCalls);
        EXPECT_FALSE(capture.Contains("far below"));
        EXPECT_FALSE(capture.Contains("setsockopt")) << "a refused force is expected, not a failure";
        EXPECT_EQ(TcpIp_Close(id, FALSE), E_OK);
    }
}

TEST(TcpIpTest, ReceiveBufferFarBelowTheAskWarnsOnce) {
    LogCapture capture;
    tsro::os::ScopedApi const fake(KernelBuffer::Api());
    KernelBuffer::forcePermitted = false;
    KernelBuffer::limit = 212992;  // Linux's default limit
    TcpIp_Init(nullptr);
    for (int socket = 0; socket < 2; ++socket) {
        TcpIp_SocketIdType id = 0u;
        ASSERT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id), E_OK);
        EXPECT_EQ(TcpIp_Close(id, FALSE), E_OK);
    }
    EXPECT_EQ(capture.Count("TcpIp_GetSocket : receive buffer bytes: 212992", "TCP"), 2u);
    EXPECT_EQ(capture.Count("TcpIp_GetSocket : receive buffer far below the size asked, bytes: 212992 asked: " +
                                std::to_string(asr::tunnel::kReceiveBufferBytes),
                            "TCP"),
              1u);
}

using asr::testing::FakeSocketApi;

struct Delivery {
    PduIdType id;
    Bytes data;
    bool operator==(const Delivery&) const = default;
};
std::vector<Delivery> g_Deliveries;  // guarded by the stack mutex (written in reception)
std::function<void()> g_OnDelivery;  // runs in reception, under the stack mutex
std::atomic<unsigned> g_DeliveryCount{0};

boolean Record(PduIdType id, const PduInfoType* info) {
    g_Deliveries.push_back({id, Bytes(info->SduDataPtr, info->SduDataPtr + info->SduLength)});
    if (g_OnDelivery) {
        g_OnDelivery();
    }
    g_DeliveryCount.fetch_add(1);
    return TRUE;
}

Bytes Pdu(std::uint32_t headerId, Bytes const& data) {
    Bytes out{static_cast<std::uint8_t>(headerId >> 24),
              static_cast<std::uint8_t>(headerId >> 16),
              static_cast<std::uint8_t>(headerId >> 8),
              static_cast<std::uint8_t>(headerId),
              0,
              0,
              0,
              static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool WaitForDeliveries(unsigned n) {
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    while (g_DeliveryCount.load() < n) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class ScriptedStack : public ::testing::Test {
protected:
    void SetUp() override {
        ara::log::InitLogging("Tsro", "test", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
        Com_SetRxCalloutHook(Record);
    }
    void TearDown() override {
        Com_SetRxCalloutHook(nullptr);
        g_OnDelivery = nullptr;
    }
    tsro::os::ScopedApi m_Fake{FakeSocketApi::Api()};
};

// Com Rx I-PDU 1 (8 bytes) and 91 (4 bytes), behind header ids 0x00010026 and 0x00000002.
constexpr std::uint32_t kEight = 0x00010026u;
constexpr std::uint32_t kFour = 0x00000002u;

TEST_F(ScriptedStack, BatchesReachComInOrderOncePerDatagramWithTheirOwnSender) {
    std::vector<FakeSocketApi::Datagram> datagrams;
    std::vector<Delivery> expected;
    for (std::uint8_t n = 0; n < 40; ++n) {
        Bytes const eight{n, 1, 2, 3, 4, 5, 6, 7};
        Bytes const four{n, 9, 9, 9};
        if (n == 5) {
            datagrams.push_back({Pdu(kEight, eight), 0x99});  // not the peer: dropped by SoAd
        } else if (n == 20) {
            Bytes both = Pdu(kEight, eight);
            Bytes const second = Pdu(kFour, four);
            both.insert(both.end(), second.begin(), second.end());
            datagrams.push_back({both, 1});
            expected.push_back({1u, eight});
            expected.push_back({91u, four});
        } else if (n % 2 == 0) {
            datagrams.push_back({Pdu(kEight, eight), 1});
            expected.push_back({1u, eight});
        } else {
            datagrams.push_back({Pdu(kFour, four), 1});
            expected.push_back({91u, four});
        }
    }
    FakeSocketApi::Queue(datagrams);  // all queued before the thread's first receive
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    ASSERT_EQ(SoAd_GetSoConState(0u), 4u);
    ASSERT_TRUE(WaitForDeliveries(static_cast<unsigned>(expected.size())));
    std::this_thread::sleep_for(20ms);  // nothing more may come
    sut.Rte_Adaption_Stop();
    std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
    EXPECT_EQ(g_Deliveries, expected);
    std::lock_guard<std::mutex> const script(FakeSocketApi::State().mutex);
    EXPECT_EQ(FakeSocketApi::State().batches, (std::vector<unsigned>{32u, 8u}));
}

TEST_F(ScriptedStack, APriorityHolderGetsInBetweenTwoDatagramsOfABatch) {
    std::atomic<bool> inFirst{false};
    std::vector<int> events;  // guarded by the stack mutex: sequence bytes, -1 for the priority hold
    g_OnDelivery = [&] {
        events.push_back(g_Deliveries.back().data[0]);
        if (events.size() == 1u) {
            inFirst.store(true);
            auto const deadline = std::chrono::steady_clock::now() + 5s;
            while (!asr::PriorityStackLock::Waiting() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
    };
    FakeSocketApi::Queue({{Pdu(kEight, {1, 0, 0, 0, 0, 0, 0, 0}), 1},
                          {Pdu(kEight, {2, 0, 0, 0, 0, 0, 0, 0}), 1},
                          {Pdu(kEight, {3, 0, 0, 0, 0, 0, 0, 0}), 1}});
    // Ready before the batch comes, so that it asks while the first datagram is in hand.
    std::thread priority([&] {
        while (!inFirst.load()) {
            std::this_thread::yield();
        }
        asr::PriorityStackLock const lock;
        events.push_back(-1);
    });
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    priority.join();
    ASSERT_TRUE(WaitForDeliveries(3u));
    sut.Rte_Adaption_Stop();
    std::lock_guard<std::mutex> const lock(asr::Rte_Adaption::m_RxSignalMutex);
    EXPECT_EQ(events, (std::vector<int>{1, -1, 2, 3}));
}

// A receive slot used again shows only its new datagram's bytes in the trace (a datagram shorter
// than the traced header, after a longer one in the same slot).
TEST_F(ScriptedStack, TheTraceShowsOnlyTheBytesOfItsOwnDatagram) {
    LogCapture capture(ara::log::LogLevel::kDebug);
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    FakeSocketApi::Queue({{Pdu(kEight, {1, 2, 3, 4, 5, 6, 7, 8}), 1}});
    ASSERT_TRUE(WaitForDeliveries(1u));
    FakeSocketApi::Queue({{{0x0a, 0x0b, 0x0c}, 1}});
    ASSERT_TRUE(FakeSocketApi::Await([](auto& s) { return s.batches.size() == 2u && s.receiving == 1u; }, 5s));
    sut.Rte_Adaption_Stop();
    EXPECT_EQ(capture.Count("TcpIp_MainFunction 00 01 00 26 00 00 00 08", "TCP"), 1u);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction 0a 0b 0c 00 00 00 00 00", "TCP"), 1u);
}

// Stop while the thread waits in its receive: the socket is shut down for reading before it is
// closed (a close alone wakes no receive), the kernel's ENOTCONN is no failure, and the empty
// message that wakes the receive goes nowhere.
TEST_F(ScriptedStack, StopWakesTheWaitingReceiveThroughItsSocket) {
    LogCapture capture(ara::log::LogLevel::kInfo);
    asr::Rte_Adaption sut;
    sut.Rte_Adaption_Main();
    ASSERT_EQ(SoAd_GetSoConState(0u), 4u);
    ASSERT_TRUE(FakeSocketApi::Await([](auto& s) { return s.receiving == 1u; }, 5s));
    auto const start = std::chrono::steady_clock::now();
    sut.Rte_Adaption_Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread stopped.", "TCP"), 1u);
    EXPECT_FALSE(capture.Contains("failed:", "TCP"));
    EXPECT_EQ(SoAd_GetRxDropCount(SOAD_RX_DROP_EMPTY), 0u) << "the wake-up reached SoAd";
    std::lock_guard<std::mutex> const lock(FakeSocketApi::State().mutex);
    int const fd = FakeSocketApi::kFd;
    EXPECT_EQ(FakeSocketApi::State().ends, (std::vector<std::pair<std::string, int>>{{"shutdown", fd}, {"close", fd}}));
}

// The socket calls of a stack cycle, under the stack mutex as SoAd makes them.
struct Cycle {
    Cycle() : lock(asr::Rte_Adaption::m_RxSignalMutex) {}
    std::lock_guard<std::mutex> lock;
};

// A new bound socket, retried as SoAd retries in its cycles: a bind is refused while the thread of
// a closed socket still winds down.
bool OpenAndBind(TcpIp_SocketIdType& id) {
    auto const deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        {
            Cycle const cycle;
            std::uint16_t port = asr::tunnel::kLocalPort;
            if (TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &id) == E_OK) {
                if (TcpIp_Bind(id, 0u, &port) == E_OK) {
                    return true;
                }
                (void)TcpIp_Close(id, TRUE);
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Ends a failed case's receive thread, which would otherwise keep the process from exiting.
struct StopAtTheEnd {
    ~StopAtTheEnd() {
        FakeSocketApi::HoldReceives(false);
        TcpIp_DeInit();
    }
};

// A close of the bound socket stops its thread, and the next socket gets a thread of its own.
// Here the old thread's next receive begins only after the close and the next socket's creation:
// had the close freed the old descriptor at once, the next socket would have its number, the old
// thread would wait on that socket, and no bind would succeed again.
TEST(TcpIpStop, ASocketClosedWhileItsThreadRunsLeavesTheNextSocketItsOwnThread) {
    LogCapture capture(ara::log::LogLevel::kInfo);
    tsro::os::ScopedApi const fake(FakeSocketApi::Api());
    TcpIp_Init(nullptr);
    StopAtTheEnd const stop;
    TcpIp_SocketIdType first = 0u;
    ASSERT_TRUE(OpenAndBind(first));
    ASSERT_TRUE(FakeSocketApi::Await([](auto& s) { return s.receiving == 1u; }, 5s));
    FakeSocketApi::HoldReceives(true);
    FakeSocketApi::Queue({{Pdu(kEight, {1, 0, 0, 0, 0, 0, 0, 0}), 1}});  // ends the waiting receive
    ASSERT_TRUE(FakeSocketApi::Await(
        [](auto& s) { return s.batches.size() == 1u && s.receiving == 1u && s.queued.empty(); }, 5s));
    {
        Cycle const cycle;
        EXPECT_EQ(TcpIp_Close(first, FALSE), E_OK);
        TcpIp_SocketIdType next = 0u;
        ASSERT_EQ(TcpIp_GetSocket(TCPIP_AF_INET6, TCPIP_IPPROTO_UDP, &next), E_OK);
        EXPECT_NE(next, first) << "the old thread's descriptor is still open";
        std::uint16_t port = asr::tunnel::kLocalPort;
        EXPECT_EQ(TcpIp_Bind(next, 0u, &port), E_NOT_OK) << "the old thread still runs";
        EXPECT_EQ(TcpIp_Close(next, TRUE), E_OK);
    }
    FakeSocketApi::HoldReceives(false);
    TcpIp_SocketIdType second = 0u;
    ASSERT_TRUE(OpenAndBind(second));
    FakeSocketApi::Queue({{Pdu(kEight, {2, 0, 0, 0, 0, 0, 0, 0}), 1}});
    EXPECT_TRUE(FakeSocketApi::Await([](auto& s) { return s.batches.size() == 2u && s.queued.empty(); }, 5s));
    TcpIp_DeInit();  // the second call, at the end, only logs
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread started", "TCP"), 2u);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread stopped.", "TCP"), 2u);
    std::lock_guard<std::mutex> const lock(FakeSocketApi::State().mutex);
    EXPECT_TRUE(FakeSocketApi::State().open.empty());
    auto const& ends = FakeSocketApi::State().ends;
    auto const shut = std::find(ends.begin(), ends.end(), std::pair<std::string, int>{"shutdown", first});
    EXPECT_LT(shut, std::find(ends.begin(), ends.end(), std::pair<std::string, int>{"close", first}));
}

// Stops that race with the thread's start (a close or a de-init right after the bind, before or
// while the thread begins its first receive) end every thread and close every socket once.
TEST(TcpIpStop, StopsRightAfterTheBindEndEveryThread) {
    LogCapture capture(ara::log::LogLevel::kInfo);
    tsro::os::ScopedApi const fake(FakeSocketApi::Api());
    TcpIp_Init(nullptr);
    StopAtTheEnd const stop;
    constexpr unsigned kThreads = 40u;
    for (unsigned i = 0; i + 1u < kThreads; ++i) {
        TcpIp_SocketIdType id = 0u;
        ASSERT_TRUE(OpenAndBind(id));
        Cycle const cycle;
        EXPECT_EQ(TcpIp_Close(id, FALSE), E_OK);
    }
    TcpIp_SocketIdType last = 0u;
    ASSERT_TRUE(OpenAndBind(last));
    auto const start = std::chrono::steady_clock::now();
    TcpIp_DeInit();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread started", "TCP"), kThreads);
    EXPECT_EQ(capture.Count("TcpIp_MainFunction thread stopped.", "TCP"), kThreads);
    EXPECT_FALSE(capture.Contains("failed:", "TCP"));
    std::lock_guard<std::mutex> const lock(FakeSocketApi::State().mutex);
    EXPECT_TRUE(FakeSocketApi::State().open.empty());
    auto const& ends = FakeSocketApi::State().ends;
    auto const closes = static_cast<unsigned>(
        std::count_if(ends.begin(), ends.end(), [](auto const& e) { return e.first == "close"; }));
    EXPECT_EQ(closes, FakeSocketApi::State().sockets) << "every socket closed once";
}

}  // namespace

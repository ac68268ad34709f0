// TcpIp layer refusals and shut-down without a bound socket, and the emulator test. Each case runs
// in a process of its own (see io.cmake).
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <arpa/inet.h>

#include <cstring>

#include "ara/log/testing.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/TcpIp.h"
#include "classic_stack/TunnelSettings.h"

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

// Shared bits of the bad-input scenarios: one traced gateway per suite, a tunnel sender on [::1],
// a fence that proves every datagram sent before it has been handled, and the AllWheelDrive value
// read back over SOME/IP Get.
#ifndef TSRO_TESTS_SYSTEM_BAD_INPUT_COMMON_H
#define TSRO_TESTS_SYSTEM_BAD_INPUT_COMMON_H

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"
#include "rk/com/transport/someip_transport.h"
#include "tests/common/polling.h"
#include "tools/pdu_tunnel.h"

namespace bad_input {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kTunnelPort = 12346;
constexpr std::uint16_t kSdPort = 30490;
constexpr std::uint16_t kAllWheelDrive = 0x4001;
constexpr std::uint16_t kGet = 0x0001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;
// Com Rx I-PDU 36 (8 bytes); byte 2 is the AllWheelDrive notification value.
constexpr std::uint32_t kAwdHeaderId = 0x00010015;
constexpr std::size_t kAwdLength = 8;

inline Bytes Be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

// One PDU header with any length field (the tools' encoder only writes lengths that fit).
inline Bytes Header(std::uint32_t headerId, std::uint32_t length) {
    Bytes out = Be32(headerId);
    const Bytes l = Be32(length);
    out.insert(out.end(), l.begin(), l.end());
    return out;
}

inline Bytes AwdData(std::uint8_t value, std::size_t size = kAwdLength) {
    Bytes data(size, 0);
    if (size > 2) data[2] = value;
    return data;
}

inline Bytes AwdPdu(std::uint8_t value, std::size_t size = kAwdLength) {
    Bytes datagram;
    tsro::tools::AppendPdu(datagram, kAwdHeaderId, AwdData(value, size));
    return datagram;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The gateway with every context at verbose, shared by the tests of a suite, so that bad input
// of one case meets the state the earlier cases left. Each case ends with the process alive.
class GatewaySuite : public ::testing::Test {
protected:
    static void StartGateway() {
        sut = std::make_unique<system_test::GatewayProcess>(TSRO_GATEWAY_TRACE_PATH);
        ASSERT_TRUE(sut->WaitForLine("TcpIp_MainFunction thread started", 20s));
        tunnel = std::make_unique<rk::com::transport::Udp_socket>();
        ASSERT_TRUE(tunnel->open("::1", 0));
        client = std::make_unique<rk::com::transport::Someip_client>("::1", kSdPort);
        ASSERT_TRUE(client->ok());
        service = client->find(kAllWheelDrive, rk::com::someip::any_instance, 10s);
        ASSERT_TRUE(service.has_value()) << "AllWheelDrive not offered";
    }
    // SIGTERM after all the bad input: the process still stops in order, with exit code 0.
    static void StopGateway() {
        client.reset();
        tunnel.reset();
        if (!sut) return;
        const auto* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite != nullptr && suite->Failed()) {
            const auto lines = sut->Lines();
            const std::size_t from = lines.size() > 60 ? lines.size() - 60 : 0;
            for (std::size_t i = from; i < lines.size(); ++i) std::fprintf(stderr, "gateway: %s\n", lines[i].c_str());
        }
        sut->Signal(SIGTERM);
        const auto status = sut->WaitForExit(10s);
        EXPECT_TRUE(status.has_value()) << "no exit 10 s after SIGTERM";
        if (status) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
        }
        sut.reset();
    }

    static bool Alive() { return sut && !sut->WaitForExit(0ms).has_value(); }

    static bool SendTunnel(const Bytes& datagram) {
        return tunnel->send_to(datagram, rk::com::transport::make_address("::1", kTunnelPort));
    }

    // A datagram with an unknown header id traced as its first 8 bytes: once its trace line is
    // there, the receive thread has handled everything sent to the tunnel before it.
    static bool Fence(std::chrono::milliseconds limit = 10s) {
        const std::uint16_t n = ++fenceCount;
        const Bytes datagram = Header(0xFEED0000u | n, 0);
        char text[64];
        std::snprintf(text, sizeof text, "TcpIp_MainFunction fe ed %02x %02x 00 00 00 00", n >> 8, n & 0xFF);
        return SendTunnel(datagram) && sut->WaitForLine(text, limit);
    }

    // The AllWheelDrive value by Get: empty when no record, nothing when no answer.
    struct Reading {
        bool answered{false};
        std::optional<std::uint8_t> value;
    };
    static Reading Get() {
        Reading r;
        const auto reply = client->request(*service, kGet, {}, 3s);
        if (!reply || reply->message_type != static_cast<std::uint8_t>(rk::com::someip::Message_type::response))
            return r;
        r.answered = true;
        // Array length 16, record length 12, type (tag 0, 1), value (tag 1, uint32 holding the byte).
        if (reply->payload.size() == 20) r.value = reply->payload[19];
        return r;
    }

    // Sends the value through the tunnel and waits until Get shows it.
    static void SetValue(std::uint8_t value) {
        ASSERT_TRUE(SendTunnel(AwdPdu(value)));
        ASSERT_TRUE(Fence()) << "the receive thread did not handle a good PDU";
        if (!test_common::Eventually([&] { return Get().value == value; }, 5s)) {
            FAIL() << "value " << int{value} << " did not reach Get";
        }
    }

    static void ExpectValue(std::uint8_t value, const std::string& what) {
        const Reading r = Get();
        EXPECT_TRUE(r.answered) << what << ": no answer to Get";
        EXPECT_EQ(r.value, std::optional<std::uint8_t>(value)) << what;
    }

    static inline std::unique_ptr<system_test::GatewayProcess> sut;
    static inline std::unique_ptr<rk::com::transport::Udp_socket> tunnel;
    static inline std::unique_ptr<rk::com::transport::Someip_client> client;
    static inline std::optional<rk::com::transport::Found_service> service;
    static inline std::uint16_t fenceCount = 0;
};

}  // namespace bad_input

#endif  // TSRO_TESTS_SYSTEM_BAD_INPUT_COMMON_H

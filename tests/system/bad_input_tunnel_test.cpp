// Malformed tunnel datagrams against the real process: each is dropped (or only its well-formed
// PDUs are delivered), the AllWheelDrive value set before stays as it was, the receive thread
// goes on, and the process still stops in order at the end.
#include <cerrno>
#include <cstring>

#include "bad_input_common.h"
#include "network_namespace.h"
#include "rk/com/transport/udp_socket.h"

namespace {

using namespace bad_input;

class BadTunnelInput : public GatewaySuite {
protected:
    static void SetUpTestSuite() { StartGateway(); }
    static void TearDownTestSuite() { StopGateway(); }
    void SetUp() override {
        if (!sut || !service) GTEST_SKIP() << "gateway not started";
    }
    void TearDown() override { EXPECT_TRUE(Alive()) << "the gateway ended"; }

    long DropLines(const std::string& reason) {
        long count = 0;
        for (const auto& line : sut->Lines()) {
            if (line.find("SoAd_RxIndication dropped: " + reason) != std::string::npos) ++count;
        }
        return count;
    }
};

struct DroppedCase {
    const char* name;
    Bytes datagram;
    const char* reason;  // the drop counter's text
};

TEST_F(BadTunnelInput, MalformedDatagramsAreDroppedAndLeaveTheValueAlone) {
    const std::vector<DroppedCase> cases = {
        {"0 bytes", {}, "empty datagram"},
        {"1 byte", {0x00}, "datagram shorter than a PDU header"},
        {"4 bytes", Be32(kAwdHeaderId), "datagram shorter than a PDU header"},
        {"7 bytes", {0x00, 0x01, 0x00, 0x15, 0x00, 0x00, 0x00}, "datagram shorter than a PDU header"},
        {"length past the end", Join({Header(kAwdHeaderId, 9), Bytes(8, 0x77)}), "PDU length runs past the datagram"},
        // Only the low 16 bits of the length count: 0xFFFF, then too long for the datagram.
        {"length 0xFFFFFFFF", Join({Header(kAwdHeaderId, 0xFFFFFFFFu), Bytes(8, 0x77)}),
         "PDU length runs past the datagram"},
        {"length 0xFFFFFFF8", Join({Header(kAwdHeaderId, 0xFFFFFFF8u), Bytes(8, 0x77)}),
         "PDU length runs past the datagram"},
        {"length 0xFFFF, header only", Header(kAwdHeaderId, 0xFFFFu), "PDU length runs past the datagram"},
        {"only unknown header ids", Join({Header(0x7FFFFFFFu, 8), AwdData(0x77), Header(0x00000003u, 1), Bytes{0x77}}),
         "no known header id in the datagram"},
    };
    std::uint8_t value = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++value;
        SetValue(value);
        const long before = DropLines(c.reason);
        ASSERT_TRUE(SendTunnel(c.datagram));
        ASSERT_TRUE(Fence()) << "the receive thread stopped after: " << c.name;
        ExpectValue(value, c.name);
        // The first drop of each reason is logged (then at every power of two).
        EXPECT_TRUE(DropLines(c.reason) > before || before > 0) << "no drop counted for: " << c.name;
    }
}

struct DeliveredCase {
    const char* name;
    Bytes datagram;  // carries the AllWheelDrive value 0x55
};

TEST_F(BadTunnelInput, WellFormedPdusOfAFlawedDatagramAreDelivered) {
    const std::vector<DeliveredCase> cases = {
        {"fewer than 8 bytes after the last PDU", Join({AwdPdu(0x55), Bytes{1, 2, 3, 4, 5, 6, 7}})},
        {"a PDU whose length runs past the end after it",
         Join({AwdPdu(0x55), Header(kAwdHeaderId, 200), AwdData(0x66)})},
        {"an unknown header id before it", Join({Header(0x7FFFFFFFu, 3), Bytes{1, 2, 3}, AwdPdu(0x55)})},
        {"the same header id twice: the later wins", Join({AwdPdu(0x66), AwdPdu(0x55)})},
        {"a PDU longer than its I-PDU", AwdPdu(0x55, 300)},
        {"a PDU of 3 bytes that still covers the value", AwdPdu(0x55, 3)},
        {"a 65,527-byte datagram", AwdPdu(0x55, 65527 - 8)},
        // Bytes 4-5 of the length are ignored: 0x00010005 is read as 5.
        {"length 0x00010005", Join({Header(kAwdHeaderId, 0x00010005u), AwdData(0x55, 5)})},
        {"length 0x00010005, then a PDU right after its 5 bytes",
         Join({Header(kAwdHeaderId, 0x00010005u), AwdData(0x66, 5), AwdPdu(0x55)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetValue(0x20);
        ASSERT_TRUE(SendTunnel(c.datagram)) << std::strerror(errno);
        ASSERT_TRUE(Fence()) << "the receive thread stopped after: " << c.name;
        ExpectValue(0x55, c.name);
    }
}

TEST_F(BadTunnelInput, APduShorterThanTheValueKeepsTheValue) {
    SetValue(0x31);
    // Two bytes of an 8-byte I-PDU: byte 2 is not received, so it keeps what it had.
    ASSERT_TRUE(SendTunnel(AwdPdu(0x00, 2)));
    ASSERT_TRUE(Fence());
    ExpectValue(0x31, "2-byte PDU");
    ASSERT_TRUE(SendTunnel(AwdPdu(0x00, 0)));
    ASSERT_TRUE(Fence());
    ExpectValue(0x31, "0-byte PDU");
}

TEST_F(BadTunnelInput, ThousandsOfZeroLengthPdusInOneDatagramAreWalkedThrough) {
    SetValue(0x41);
    for (const std::uint32_t id : {kAwdHeaderId, 0x7FFFFFFFu}) {
        Bytes datagram;
        while (datagram.size() + 8 <= 65527) {
            const Bytes h = Header(id, 0);
            datagram.insert(datagram.end(), h.begin(), h.end());
        }
        ASSERT_EQ(datagram.size() / 8, 8190u);
        ASSERT_TRUE(SendTunnel(datagram));
        ASSERT_TRUE(Fence(20s)) << "no progress after 8190 zero-length PDUs with header id " << id;
        ExpectValue(0x41, "zero-length PDUs");
    }
    // Then a good PDU is still taken.
    SetValue(0x42);
}

TEST_F(BadTunnelInput, ADatagramLargerThanUdpCarriesIsRefusedBeforeItReachesTheGateway) {
    SetValue(0x51);
    // UDP over IPv6 carries at most 65,527 bytes; the kernel refuses more, so no read can be
    // truncated. Should a kernel ever pass one, the gateway must still take it apart safely.
    const Bytes datagram = AwdPdu(0x66, 65528 - 8);
    errno = 0;
    if (!SendTunnel(datagram)) {
        EXPECT_EQ(errno, EMSGSIZE);
    }
    ASSERT_TRUE(Fence());
    ASSERT_TRUE(Alive());
    SetValue(0x52);
}

TEST_F(BadTunnelInput, ADatagramFromAnotherAddressThanThePeerIsDropped) {
    // A sender on the peer's host but at another address than the peer's (::1).
    if (!system_test::AddLoopbackAddress("fd00::2")) {
        GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
    }
    rk::com::transport::Udp_socket stranger;
    ASSERT_TRUE(stranger.open("fd00::2", 0));
    SetValue(0x61);
    ASSERT_TRUE(stranger.send_to(AwdPdu(0x66), rk::com::transport::make_address("::1", kTunnelPort)));
    ASSERT_TRUE(Fence());
    ExpectValue(0x61, "foreign sender");
    EXPECT_GE(DropLines("datagram from an address other than the peer's"), 1);
    // The peer is still the peer.
    SetValue(0x62);
}

}  // namespace

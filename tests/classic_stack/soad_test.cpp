// Socket adaptor with PduR and Com behind it, on the fake socket table: header-id routing, bad
// datagrams, the peer check and the transmit side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ara/log/testing.h"
#include "classic_stack/Com.h"
#include "classic_stack/Com_Callout.h"
#include "classic_stack/PduR.h"
#include "classic_stack/Rte_Adaption.h"
#include "classic_stack/SoAd.h"
#include "classic_stack/testing/FakeSocketApi.h"

namespace {

using asr::testing::FakeSocketApi;
using Bytes = std::vector<std::uint8_t>;

// Runs SoAd, PduR and Com as one stack and checks both directions. Received datagrams go in
// through Receive, and Com's callout notes in g_Deliveries which I-PDUs they reached; transmitted
// ones are collected from the fake socket. A single StackEnvironment serves the whole program, so
// Com's memory, the drop counters and the position within the send period carry over from test to
// test. The tests therefore compare with a snapshot or count a difference instead of expecting a
// fresh start.
constexpr std::size_t kComDataMemSize = 9868u;

struct Delivery {
    PduIdType id;
    Bytes data;
};

std::vector<Delivery> g_Deliveries;  // guarded by the stack mutex (written inside reception)

// Runs inside SoAd_RxIndication, on the thread that called it. It copies the bytes, because info
// points at data the caller owns, and a PDU of length 0 gives an empty Delivery.
boolean RecordDelivery(PduIdType id, const PduInfoType* info) {
    g_Deliveries.push_back({id, Bytes(info->SduDataPtr, info->SduDataPtr + info->SduLength)});
    return TRUE;
}

std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The bytes of Com Rx I-PDU `id` in Com's data memory, located through its record in the image.
Bytes RxIpduBuffer(PduIdType id) {
    // Field 8 of the record is the buffer length and field 10 its offset in data memory. Callers
    // hold the stack lock while this reads.
    const std::uint8_t* record = &Com_ConfigLayout.Image[240u + 48u * id];
    std::uint16_t const length = ReadLe16(record + 8);
    std::uint16_t const offset = ReadLe16(record + 10);
    return Bytes(Com_gDataMemPtr + offset, Com_gDataMemPtr + offset + length);
}

// Takes the length field apart from the data so that a test can announce a length that doesn't
// match. Both header fields are big-endian: id 0x00010026 goes out as 00 01 00 26.
Bytes Pdu(std::uint32_t headerId, std::uint32_t lengthField, Bytes const& data) {
    Bytes out{static_cast<std::uint8_t>(headerId >> 24),    static_cast<std::uint8_t>(headerId >> 16),
              static_cast<std::uint8_t>(headerId >> 8),     static_cast<std::uint8_t>(headerId),
              static_cast<std::uint8_t>(lengthField >> 24), static_cast<std::uint8_t>(lengthField >> 16),
              static_cast<std::uint8_t>(lengthField >> 8),  static_cast<std::uint8_t>(lengthField)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Pdu(std::uint32_t headerId, Bytes const& data) {
    return Pdu(headerId, static_cast<std::uint32_t>(data.size()), data);
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (Bytes const& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// One stack for the whole test program, online on the fake socket.
class StackEnvironment : public ::testing::Environment {
public:
    // The fake socket table and the callout are in place before the stack is built, so its socket
    // calls go to the fake and no delivery is missed. One main cycle follows, after which the
    // tests expect the connection to be online.
    void SetUp() override {
        ara::log::InitLogging("Tsro", "test", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
        m_Fake = std::make_unique<tsro::os::ScopedApi>(FakeSocketApi::Api());
        Com_SetRxCalloutHook(RecordDelivery);
        m_Stack = std::make_unique<asr::Rte_Adaption>();
        m_Stack->Rte_Adaption_Main();
    }
    // Undoes SetUp in reverse: the stack is stopped and destroyed while the callout and the fake
    // socket table still exist.
    void TearDown() override {
        m_Stack->Rte_Adaption_Stop();
        m_Stack.reset();
        Com_SetRxCalloutHook(nullptr);
        m_Fake.reset();
    }
    static asr::Rte_Adaption& Stack() { return *m_Stack; }

private:
    // Static so that tests can reach the stack through Stack() without holding the environment
    // object, which googletest owns.
    static inline std::unique_ptr<asr::Rte_Adaption> m_Stack;
    std::unique_ptr<tsro::os::ScopedApi> m_Fake;
};

class SoAdTest : public ::testing::Test {
protected:
    void SetUp() override {
        asr::StackLock const lock;
        g_Deliveries.clear();
        // A failed ASSERT in SetUp skips the test body, so an offline connection gives one clear
        // message instead of many missing deliveries.
        ASSERT_EQ(SoAd_GetSoConState(0u), 4u) << "connection not online";
        // Read from SoAd rather than written out, so datagrams sent from peer pass the sender
        // check.
        ASSERT_EQ(SoAd_GetRemoteAddr(0u, &peer), E_OK);
    }

    // Hands one datagram to SoAd as the receive thread does.
    std::vector<Delivery> Receive(Bytes const& datagram, TcpIp_SockAddrType const* from = nullptr) {
        // Receive takes the lock itself, so tests let go of their own before calling it. Holding
        // it across the clear, the call and the exchange keeps the list to this one datagram.
        asr::StackLock const lock;
        g_Deliveries.clear();
        static const std::uint8_t kNothing = 0u;  // the receive thread always passes its buffer
        SoAd_RxIndication(FakeSocketApi::kFd, from != nullptr ? from : &peer,
                          datagram.empty() ? &kNothing : datagram.data(), static_cast<std::uint16_t>(datagram.size()));
        return std::exchange(g_Deliveries, {});
    }

    // Covers the buffers as well as the lengths and state bytes, so two equal snapshots show that
    // a datagram left no trace in any of them. The caller holds the lock.
    static Bytes ComDataMemory() { return Bytes(Com_gDataMemPtr, Com_gDataMemPtr + kComDataMemSize); }

    TcpIp_SockAddrType peer{};
};

struct RouteCase {
    std::uint32_t headerId;
    PduIdType comRxId;
};

// Every receive header id with the Com Rx I-PDU it must reach through SoAd and PduR.
constexpr RouteCase kRoutes[105] = {
    // clang-format off
    {0x00000000u,  65u},
    {0x00000002u,  91u},
    {0x0000002Fu,  68u},
    {0x00000118u,  88u},
    {0x00000201u,  66u},
    {0x00000202u,  67u},
    {0x00000203u,  69u},
    {0x00000205u,  70u},
    {0x00000207u,  71u},
    {0x00000208u,  72u},
    {0x00000209u,  73u},
    {0x0000020Au,  74u},
    {0x0000020Cu,  75u},
    {0x0000020Du,  76u},
    {0x0000020Fu,  77u},
    {0x00000211u,  78u},
    {0x00000212u,  79u},
    {0x00000213u,  80u},
    {0x00000214u,  81u},
    {0x00000215u,  82u},
    {0x00000216u,  83u},
    {0x00000217u,  84u},
    {0x00000218u,  85u},
    {0x00000219u,  86u},
    {0x0000021Au,  87u},
    {0x0000021Bu,  89u},
    {0x0000021Cu,  90u},
    {0x00000602u,  92u},
    {0x00000603u,  93u},
    {0x00000604u,  94u},
    {0x00000605u,  95u},
    {0x00000606u,  96u},
    {0x00010000u,  43u},
    {0x00010001u,  39u},
    {0x00010002u,  49u},
    {0x00010003u,  48u},
    {0x00010004u,   4u},
    {0x00010005u,  23u},
    {0x00010006u,  59u},
    {0x00010007u,   8u},
    {0x00010008u,   9u},
    {0x00010009u,  10u},
    {0x0001000Bu,  11u},
    {0x0001000Cu,  13u},
    {0x0001000Du,  37u},
    {0x0001000Eu,  38u},
    {0x0001000Fu,  61u},
    {0x00010010u,  57u},
    {0x00010011u,  55u},
    {0x00010012u,  56u},
    {0x00010013u,  53u},
    {0x00010014u,  44u},
    {0x00010015u,  36u},
    {0x00010016u,  35u},
    {0x00010017u,  42u},
    {0x00010018u,  45u},
    {0x00010019u,  51u},
    {0x0001001Au,  52u},
    {0x0001001Bu,  17u},
    {0x0001001Cu,  19u},
    {0x0001001Du,  20u},
    {0x0001001Eu,  27u},
    {0x0001001Fu,  28u},
    {0x00010020u,  29u},
    {0x00010021u,  30u},
    {0x00010023u,  40u},
    {0x00010024u,  41u},
    {0x00010026u,   1u},
    {0x00010027u,  50u},
    {0x00010028u,  14u},
    {0x00010029u,   2u},
    {0x0001002Au,  64u},
    {0x0001002Bu,  18u},
    {0x0001002Eu,   6u},
    {0x0001002Fu,  60u},
    {0x00010030u,  26u},
    {0x00010031u,  25u},
    {0x00010033u,  34u},
    {0x00010035u,  33u},
    {0x00010036u,  31u},
    {0x00010037u,   3u},
    {0x00010038u,  97u},
    {0x00010039u,   0u},
    {0x0001003Au,  54u},
    {0x0001003Bu,  12u},
    {0x0001003Cu,  15u},
    {0x0001003Du,  24u},
    {0x0001003Fu,  58u},
    {0x00010040u,  16u},
    {0x00010041u,  21u},
    {0x00010042u,  46u},
    {0x00010043u,  47u},
    {0x00010044u,   5u},
    {0x00010045u,   7u},
    {0x00010046u,  22u},
    {0x00010047u,  98u},
    {0x00010048u,  63u},
    {0x00010049u,  99u},
    // clang-format on
    {0x0001004Au, 100u},
    {0x0001004Bu, 101u},
    {0x0001004Cu, 102u},
    {0x0001004Du, 103u},
    {0x0001004Eu, 104u},
    {0x0001004Fu, 62u},
    {0x00010050u, 32u},
};

TEST_F(SoAdTest, EveryHeaderIdReachesItsComRxIpdu) {
    for (RouteCase const& route : kRoutes) {
        // Com Rx 97 to 104 are left out, so 97 of the 105 routes are checked here.
        if (route.comRxId >= 97u) {
            continue;  // stopped I-PDUs: Com discards them (see below)
        }
        auto const got = Receive(Pdu(route.headerId, {0x5Au}));
        // Stops at the first missing delivery, because the next line reads got[0].
        ASSERT_EQ(got.size(), 1u) << std::hex << route.headerId;
        EXPECT_EQ(got[0].id, route.comRxId) << std::hex << route.headerId;
    }
}

TEST_F(SoAdTest, TwoPdusInOneDatagramBothReachTheirBuffers) {
    Bytes const first{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes const second{9, 8, 7, 6};  // Com Rx 91 is 4 bytes long
    auto const got = Receive(Join({Pdu(0x00010026u, first), Pdu(0x00000002u, second)}));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_EQ(got[1].id, 91u);
    // Receive has released its lock by now, so reading Com's memory needs a new one.
    asr::StackLock const lock;
    Bytes const buffer1 = RxIpduBuffer(1u);
    Bytes const buffer91 = RxIpduBuffer(91u);
    ASSERT_GE(buffer1.size(), first.size());
    ASSERT_GE(buffer91.size(), second.size());
    // Compares only the 8 bytes sent, since the buffer may be longer; the size check above keeps
    // begin() + 8 in range.
    EXPECT_EQ(Bytes(buffer1.begin(), buffer1.begin() + 8), first);
    EXPECT_EQ(buffer91, second);
}

TEST_F(SoAdTest, UnknownHeaderIdsAreSkippedAroundKnownOnes) {
    // The unknown PDU is stepped over by its own length: 8 header bytes plus 2 of data put the
    // next header at byte 10.
    auto const unknownFirst = Receive(Join({Pdu(0x12345678u, {1, 2}), Pdu(0x00010026u, {3})}));
    ASSERT_EQ(unknownFirst.size(), 1u);
    EXPECT_EQ(unknownFirst[0].id, 1u);
    EXPECT_EQ(unknownFirst[0].data, Bytes{3});

    auto const unknownBetween = Receive(Join({Pdu(0x00010026u, {1}), Pdu(0x00000003u, {2, 2}), Pdu(0x00000002u, {3})}));
    // Exactly two deliveries show that the unknown PDU in the middle neither reached Com nor ended
    // the walk.
    ASSERT_EQ(unknownBetween.size(), 2u);
    EXPECT_EQ(unknownBetween[0].id, 1u);
    EXPECT_EQ(unknownBetween[1].id, 91u);
}

TEST_F(SoAdTest, TruncatedTailAndEmptyPdu) {
    // A valid PDU followed by one whose length runs past the end: the first is delivered.
    auto const truncated = Receive(Join({Pdu(0x00010026u, {7}), Pdu(0x00000002u, 9u, {1, 2})}));
    // The second header announces 9 bytes but only 2 follow, so the walk ends there without taking
    // back the first PDU.
    ASSERT_EQ(truncated.size(), 1u);
    EXPECT_EQ(truncated[0].id, 1u);
    // Fewer than 8 trailing bytes are ignored.
    EXPECT_EQ(Receive(Join({Pdu(0x00010026u, {7}), Bytes{0, 0, 0}})).size(), 1u);
    // A PDU of length 0 is delivered with length 0.
    auto const empty = Receive(Pdu(0x00000002u, {}));
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_TRUE(empty[0].data.empty());
}

// Bytes 4-5 of a header's length are ignored on reception: the walk steps by the low 16 bits.
TEST_F(SoAdTest, OnlyTheLowSixteenBitsOfTheLengthCount) {
    // The low half of 0x00010005 is 5, which puts the second header at byte 13. Read as 32 bits,
    // the length would be 65541 and run past the end.
    auto const five = Receive(Join({Pdu(0x00010026u, 0x00010005u, {1, 2, 3, 4, 5}), Pdu(0x00000002u, {9, 8, 7, 6})}));
    ASSERT_EQ(five.size(), 2u);
    EXPECT_EQ(five[0].id, 1u);
    EXPECT_EQ(five[0].data, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(five[1].id, 91u);
    EXPECT_EQ(five[1].data, (Bytes{9, 8, 7, 6}));
    // Behind a valid PDU as well.
    auto const behind = Receive(Join({Pdu(0x00010026u, {1}), Pdu(0x00000002u, 0x80000001u, {2})}));
    // Here 0x80000001 counts as 1, just the one byte that follows.
    ASSERT_EQ(behind.size(), 2u);
    EXPECT_EQ(behind[1].data, Bytes{2});
}

struct BadCase {
    const char* name;
    Bytes datagram;
    // A flag rather than an address, because the foreign address is derived from the peer at run
    // time.
    bool foreignSender;
    SoAd_RxDropReasonType reason;
};

TEST_F(SoAdTest, BadDatagramsAreDroppedWithoutTouchingAnyPdu) {
    TcpIp_SockAddrType const foreign = [this] {
        TcpIp_SockAddrType a = peer;
        // Flipping all bits of one address byte gives a different address whatever the peer's is.
        a.addr[0] ^= 0xFFu;
        return a;
    }();
    std::vector<BadCase> const cases = {
        {"empty", {}, false, SOAD_RX_DROP_EMPTY},
        {"shorter than a header", {0, 1, 0, 0x26, 0}, false, SOAD_RX_DROP_SHORT_HEADER},
        {"length past the end", Pdu(0x00010026u, 9u, {1, 2, 3}), false, SOAD_RX_DROP_LENGTH_OVERRUN},
        {"length 0xFFFFFFFF, read as 0xFFFF", Pdu(0x00010026u, 0xFFFFFFFFu, {1, 2}), false,
         SOAD_RX_DROP_LENGTH_OVERRUN},
        {"only unknown ids", Join({Pdu(0x00000003u, {1}), Pdu(0x7FFFFFFFu, {2})}), false, SOAD_RX_DROP_NO_KNOWN_HEADER},
        {"foreign sender", Pdu(0x00010026u, {1, 2, 3}), true, SOAD_RX_DROP_FOREIGN_SENDER},
    };
    // Created before the first bad datagram, so that it sees their warnings.
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    for (BadCase const& c : cases) {
        Bytes before;
        {
            // The inner block releases the lock before Receive takes it.
            asr::StackLock const lock;
            before = ComDataMemory();
        }
        // The counters run for the whole program, so only the difference counts.
        std::uint64_t const dropsBefore = SoAd_GetRxDropCount(c.reason);
        EXPECT_TRUE(Receive(c.datagram, c.foreignSender ? &foreign : nullptr).empty()) << c.name;
        // Drops count per datagram, not per PDU: the case with two unknown ids still adds 1.
        EXPECT_EQ(SoAd_GetRxDropCount(c.reason), dropsBefore + 1u) << c.name;
        asr::StackLock const lock;
        EXPECT_EQ(ComDataMemory(), before) << c.name;
        // A bad datagram, even one from a foreign sender, must not take the connection offline.
        EXPECT_EQ(SoAd_GetSoConState(0u), 4u) << c.name;
    }
    // The drops are reported at warn with their count, not once per datagram.
    EXPECT_GE(capture.Count("dropped:", "SOAD"), 1u);
    for (int i = 0; i < 100; ++i) {
        (void)Receive({});
    }
    // With the one from the cases, 101 empty datagrams have been dropped by now, yet at most 8 log
    // lines may mention them.
    EXPECT_LE(capture.Count("empty datagram", "SOAD"), 8u);
    // A good datagram still gets through afterwards.
    EXPECT_EQ(Receive(Pdu(0x00010026u, {1})).size(), 1u);
}

TEST_F(SoAdTest, StoppedIpduIsDiscardedAndTouchesNothing) {
    Bytes before;
    {
        asr::StackLock const lock;
        before = ComDataMemory();
    }
    // The headers are well formed and known, so it is the stopped state of the I-PDU that ends the
    // delivery.
    for (std::uint32_t const headerId : {0x00010038u, 0x00010047u, 0x0001004Eu}) {  // Com Rx 97, 98, 104
        EXPECT_TRUE(Receive(Pdu(headerId, {1, 2, 3, 4, 5, 6, 7, 8})).empty()) << std::hex << headerId;
    }
    asr::StackLock const lock;
    // A discarded PDU must not even change the received length or a state byte.
    EXPECT_EQ(ComDataMemory(), before);
}

TEST_F(SoAdTest, PduRRejectsReceiveIdsOutOfRange) {
    std::uint8_t data[1] = {1};
    PduInfoType info{data, 1u};
    // These calls bypass Receive, so the test takes the lock and clears the list itself.
    asr::StackLock const lock;
    g_Deliveries.clear();
    PduR_SoAdIfRxIndication(25u, &info);
    PduR_SoAdIfRxIndication(104u, &info);  // Com Rx 11
    // Valid ids run from 0 to 104, so 105 is the first one refused.
    PduR_SoAdIfRxIndication(105u, &info);
    PduR_SoAdIfRxIndication(0xFFFFu, &info);
    ASSERT_EQ(g_Deliveries.size(), 2u);
    // PduR's receive ids are its own numbering, not Com's: 25 leads to Com Rx 0 and 104 to Com Rx
    // 11.
    EXPECT_EQ(g_Deliveries[0].id, 0u);
    EXPECT_EQ(g_Deliveries[1].id, 11u);
    // Tx ids end at 19. The info itself is valid, so the id alone causes the refusal.
    EXPECT_EQ(PduR_ComTransmit(20u, &info), E_NOT_OK);
    EXPECT_EQ(PduR_GetConfigurationId(), 0u);
}

// Needs at least 4 bytes, which the caller checks first. Widening before the shift matters,
// because a byte would otherwise be promoted to int and a high first byte shifted by 24 wouldn't
// fit.
std::uint32_t HeaderIdOf(Bytes const& d) {
    return (std::uint32_t{d[0]} << 24) | (std::uint32_t{d[1]} << 16) | (std::uint32_t{d[2]} << 8) | d[3];
}

TEST_F(SoAdTest, TxIpdusGoOutEveryTenCyclesOnePduPerDatagram) {
    (void)FakeSocketApi::TakeSent();
    // Any 30 consecutive cycles hold three sends of an I-PDU with a period of 10, so the count
    // doesn't depend on where earlier tests left the period.
    for (int i = 0; i < 30; ++i) {
        StackEnvironment::Stack().Rte_Adaption_Main();
    }
    auto const sent = FakeSocketApi::TakeSent();
    ASSERT_EQ(sent.size(), 60u);  // 20 Tx I-PDUs, 3 periods
    std::map<std::uint32_t, std::vector<Bytes>> byHeader;
    for (Bytes const& d : sent) {
        ASSERT_GE(d.size(), 8u);
        std::uint32_t const length =
            (std::uint32_t{d[4]} << 24) | (std::uint32_t{d[5]} << 16) | (std::uint32_t{d[6]} << 8) | d[7];
        // Unlike reception, this check uses all 32 bits of the length field.
        EXPECT_EQ(d.size(), 8u + length) << "exactly one PDU per datagram";
        byHeader[HeaderIdOf(d)].push_back(d);
    }
    // Counted before the lookups below, since operator[] adds an empty entry for a header id that
    // isn't there.
    EXPECT_EQ(byHeader.size(), 20u);
    // Com Tx 0: 4 bytes behind header id 1.
    ASSERT_EQ(byHeader[0x00000001u].size(), 3u);
    EXPECT_THAT(Bytes(byHeader[0x00000001u][0].begin(), byHeader[0x00000001u][0].begin() + 8),
                ::testing::ElementsAre(0, 0, 0, 1, 0, 0, 0, 4));
    // Com Tx 5 is 1 byte long in this configuration: a 9-byte datagram.
    ASSERT_EQ(byHeader[0x00000409u].size(), 3u);
    // The payload byte is a wildcard because only the header and the total length matter here.
    EXPECT_THAT(byHeader[0x00000409u][0], ::testing::ElementsAre(0, 0, 4, 9, 0, 0, 0, 1, ::testing::_));
    // Com Tx 11: 64 bytes behind header id 0x1F6.
    EXPECT_EQ(byHeader[0x000001F6u][0].size(), 72u);
}

TEST_F(SoAdTest, TransmitPathWithTheTableLengthOfTxIpdu5) {
    (void)FakeSocketApi::TakeSent();
    std::uint8_t data[1] = {0xC3};
    PduInfoType info{data, 1u};
    {
        // PduR_ComTransmit is called directly, without a main cycle, so the datagram can only come
        // from this call.
        asr::StackLock const lock;
        EXPECT_EQ(PduR_ComTransmit(5u, &info), E_OK);
        PduInfoType empty{data, 0u};
        EXPECT_EQ(PduR_ComTransmit(5u, &empty), E_NOT_OK) << "a PDU of length 0 is refused";
    }
    auto const sent = FakeSocketApi::TakeSent();
    // Also shows that the refused PDU of length 0 sent nothing, not even a bare header. Reception
    // differs: there a length of 0 is delivered.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0], ::testing::ElementsAre(0, 0, 4, 9, 0, 0, 0, 1, 0xC3));
}

TEST_F(SoAdTest, OpenSoConRejectsOtherConnections) {
    asr::StackLock const lock;
    // The other tests use connection 0; index 1 must be refused.
    EXPECT_EQ(SoAd_OpenSoCon(1u), E_NOT_OK);
}

}  // namespace

// Has its own main because the environment must be registered before RUN_ALL_TESTS, which starts
// the stack before the first test and stops it after the last. Googletest takes ownership of the
// environment, so nothing here deletes it.
int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new StackEnvironment);
    return RUN_ALL_TESTS();
}

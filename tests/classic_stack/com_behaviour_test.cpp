// Com reception, codec, deadline monitoring, transmission, group control and bad input.
#include <sstream>
#include <unordered_set>

#include "ara/log/testing.h"
#include "classic_stack/PX_Platform.h"
#include "classic_stack/SetTxModeCom.h"
#include "com_test_support.h"

using namespace com_test;

namespace {

class ComTest : public ComFixture {};

TEST_F(ComTest, AfterInitAloneEverythingIsStopped) {
    uint8_t v = 0xAA;
    EXPECT_EQ(Com_ReceiveSignal(0, &v), COM_SERVICE_NOT_AVAILABLE);
    EXPECT_EQ(v, 0);
    for (int i = 0; i < 30; ++i) Cycle();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(Com_GetStatus(), COM_INIT);
    Com_DeInit();
    EXPECT_EQ(Com_GetStatus(), COM_UNINIT);
}

TEST_F(ComTest, ReceptionCopiesCallsOutAndCapsTheLength) {
    StartLikeDriver();
    EXPECT_EQ(RxBuffer(3), Bytes({0x10, 0, 0, 0, 0, 0, 0, 0}));
    // Longer than configured: 8 bytes copied, the callout sees the received length.
    Receive(51, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].length, 10);
    EXPECT_EQ(g_received[0].buffer, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));  // already copied when called
    EXPECT_EQ(Com_Rd16(Com_gDataMemPtr + 176 + 2 * 51), 8);
    uint8_t v = 0;
    EXPECT_EQ(Com_ReceiveSignal(0, &v), E_OK);
    EXPECT_EQ(v, 3);
    // Shorter: bytes 4-7 keep what the previous reception left.
    Receive(51, Bytes({9, 9, 0x33, 9}));
    EXPECT_EQ(RxBuffer(51), Bytes({9, 9, 0x33, 9, 5, 6, 7, 8}));
    EXPECT_EQ(Com_Rd16(Com_gDataMemPtr + 176 + 2 * 51), 4);
}

TEST_F(ComTest, StoppedIpduIsDroppedAndReadsItsInitialValue) {
    StartLikeDriver();
    const auto before = RxBuffer(97);
    Receive(97, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_TRUE(g_received.empty());
    EXPECT_EQ(RxBuffer(97), before);
    uint8_t v = 0xAA;
    EXPECT_EQ(Com_ReceiveSignal(914, &v), COM_SERVICE_NOT_AVAILABLE);
    // Before any reception a started I-PDU reads its initial value with E_OK.
    uint32_t u32 = 0;
    EXPECT_EQ(Com_ReceiveSignal(597, &u32), E_OK);
    EXPECT_EQ(u32, 0x0488u);
}

TEST_F(ComTest, ReadRoutinesDecodeTheirFields) {
    StartLikeDriver();
    // Signal 1: bits 35-36 (byte 4 bits 3-4). Signal 6: bits 30-45 little-endian.
    Receive(0, Bytes({0, 0, 0, 0, 0x10, 0, 0, 0}));
    uint8_t u8 = 0;
    Com_ReceiveSignal(1, &u8);
    EXPECT_EQ(u8, 2);
    Receive(62, Bytes({0, 0, 0, 0xC0, 0xA5, 0x2A, 0, 0}));  // lsb two bits 11, byte 4 a5, bits 0-5 of byte 5 2a
    uint16_t u16 = 0;
    Com_ReceiveSignal(6, &u16);
    EXPECT_EQ(u16, (0x2A << 10) | (0xA5 << 2) | 0x3);
    // uint16 at a byte offset is little-endian (598: bytes 0-1).
    Receive(66, Bytes({0x34, 0x12, 0, 0, 0, 0, 0, 0}));
    Com_ReceiveSignal(598, &u16);
    EXPECT_EQ(u16, 0x1234);
    // Boolean (signal 2, bit 53) and a byte array (184, bytes 2-41).
    std::vector<uint8_t> p23(8, 0);
    p23[6] = 0x20;
    Receive(23, p23);
    Com_ReceiveSignal(2, &u8);
    EXPECT_EQ(u8, 1);
    std::vector<uint8_t> p21(48);
    for (size_t i = 0; i < p21.size(); ++i) p21[i] = static_cast<uint8_t>(i);
    Receive(21, p21);
    uint8_t arr[40] = {};
    Com_ReceiveSignal(184, arr);
    EXPECT_EQ(arr[0], 2);
    EXPECT_EQ(arr[39], 41);
}

TEST(ComCodec, FieldRoutinesByIndex) {
    // Routines read records through their position (2) and size (4) fields.
    uint8_t rec[26] = {};
    auto setRec = [&](uint16_t pos, uint16_t size, uint16_t wpos) {
        Com_Wr16(rec + 2, pos);
        Com_Wr16(rec + 4, size);
        Com_Wr16(rec + 20, wpos);
    };
    uint8_t buf[8] = {};
    // Signed 4-bit field 0b1000 at bits 0-3: -8 with sign extension (16), 8 without (0).
    buf[0] = 0x08;
    setRec(3, 4, 0);
    int8_t s8 = 0;
    Com_ReadFuncs[16](&s8, buf, rec);
    EXPECT_EQ(s8, -8);
    Com_ReadFuncs[0](&s8, buf, rec);
    EXPECT_EQ(s8, 8);
    // Big-endian 12-bit field, msb bit 3 of byte 0: low nibble of byte 0 then byte 1.
    buf[0] = 0xFA;
    buf[1] = 0xBC;
    setRec(3, 12, 0);
    uint16_t u16 = 0;
    Com_ReadFuncs[5](&u16, buf, rec);
    EXPECT_EQ(u16, 0xABC);
    // Writing 0x1FF into a 7-bit field at bits 17-23 touches only those bits.
    uint8_t out[8];
    std::memset(out, 0x00, sizeof(out));
    out[2] = 0x01;
    setRec(23, 7, 17);
    uint8_t v = 0xFF;
    Com_WriteContextType ctx{7, 0, 0, 0, 0};
    Com_WriteFuncs[0x40](&v, out, rec, &ctx);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0x00);
    // Change detection (bit 4) sets the flag only on a change.
    ctx.Changed = 0;
    Com_WriteFuncs[0x10](&v, out, rec, &ctx);
    EXPECT_EQ(ctx.Changed, 0);
    v = 0;
    Com_WriteFuncs[0x10](&v, out, rec, &ctx);
    EXPECT_EQ(ctx.Changed, 1);
    // Single bit: any non-zero byte sets, 0 clears.
    setRec(9, 1, 9);
    v = 0x40;
    Com_WriteFuncs[192](&v, out, rec, &ctx);
    EXPECT_EQ(out[1], 0x02);
    v = 0;
    Com_WriteFuncs[128](&v, out, rec, &ctx);
    EXPECT_EQ(out[1], 0x00);
    // Null entries where the combination is not supported.
    EXPECT_EQ(Com_ReadFuncs[23], nullptr);
    EXPECT_EQ(Com_WriteFuncs[15], nullptr);
    EXPECT_NE(Com_WriteFuncs[0x141], nullptr);
}

TEST_F(ComTest, DeadlineExpiresEveryTimeoutAndReceptionReloads) {
    // Rx I-PDU 15: deadline 500 ticks, timer index 12 in the list.
    StartLikeDriver();
    const uint8_t* st = Com_gDataMemPtr + 9743 + 15;
    Receive(15, Bytes({0, 0, 0, 0, 0, 0, 0, 0}));  // at tick 0: expires at 500
    for (int i = 0; i < 499; ++i) Cycle();
    EXPECT_FALSE(*st & COM_RX_DM_EXPIRED);
    Cycle();
    EXPECT_TRUE(*st & COM_RX_DM_EXPIRED);
    Receive(15, Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(*st & COM_RX_DM_EXPIRED);
    for (int i = 0; i < 500; ++i) Cycle();
    EXPECT_TRUE(*st & COM_RX_DM_EXPIRED);
    // Stopped I-PDUs 97-104 never run their timers.
    EXPECT_FALSE(Com_gDataMemPtr[9743 + 97] & COM_RX_DM_RUNNING);
}

TEST_F(ComTest, DeadlineTimerWrapsWithTheTickCounter) {
    Com_GlobalTime = 65400;
    StartLikeDriver();  // I-PDU 15 armed at 65400 + 500 = 364 after wrap
    const uint8_t* st = Com_gDataMemPtr + 9743 + 15;
    for (int i = 0; i < 499; ++i) Cycle();
    EXPECT_FALSE(*st & COM_RX_DM_EXPIRED);
    Cycle();
    EXPECT_EQ(Com_GlobalTime, 364);
    EXPECT_TRUE(*st & COM_RX_DM_EXPIRED);
}

// An I-PDU configured for deferred processing (none of this system's is) is processed by the
// next Rx main function: its deadline restarts then, not at the reception.
TEST_F(ComTest, DeferredIpduIsProcessedByTheNextRxMainFunction) {
    static Com_ConfigType deferred;
    deferred = Com_ConfigLayout;
    deferred.Image[static_cast<std::size_t>(Com_RxIpdu(15) - Com_ConfigLayout.Image) + COM_RX_IPDU_FLAGS] &= 0xFEu;
    std::memset(Com_DataMem, 0, sizeof(Com_DataMem));
    Com_Init(&deferred);
    StartLikeDriver();  // I-PDU 15 armed at 0 + 500
    const uint8_t* st = Com_gDataMemPtr + 9743 + 15;
    for (int i = 0; i < 100; ++i) Cycle();
    Receive(15, Bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(*st & COM_RX_PENDING);
    Cycle();  // tick 101: processed, expires at 601
    EXPECT_FALSE(*st & COM_RX_PENDING);
    for (int i = 101; i < 600; ++i) Cycle();
    EXPECT_FALSE(*st & COM_RX_DM_EXPIRED);
    Cycle();
    EXPECT_TRUE(*st & COM_RX_DM_EXPIRED);
    Com_Init(&Com_ConfigLayout);
}

TEST_F(ComTest, EveryTxIpduGoesOutInTheSecondCycleThenEveryTen) {
    StartLikeDriver();
    Cycle();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(Com_GlobalTime, 1);
    Cycle();
    ASSERT_EQ(g_sent.size(), 20u);
    for (uint16_t i = 0; i < 20; ++i) EXPECT_EQ(g_sent[i].id, i);
    EXPECT_EQ(g_sent[0].bytes, Bytes({0x88, 0x04, 0x00, 0x00}));
    EXPECT_EQ(g_sent[19].bytes.size(), 971u);
    for (int i = 0; i < 30; ++i) Cycle();
    EXPECT_EQ(SentCyclesOf(7), (std::vector<uint16_t>{2, 12, 22, 32}));
}

TEST_F(ComTest, WritingNeverSendsAndGoesOutWithTheNextPeriod) {
    StartLikeDriver();
    const uint32_t value = 0x11223344;
    EXPECT_EQ(Com_SendSignal(0, &value), E_OK);
    EXPECT_TRUE(g_sent.empty());
    Cycle();
    Cycle();
    EXPECT_EQ(g_sent[0].bytes, Bytes({0x44, 0x33, 0x22, 0x11}));
    // 16-bit field signal 40 (bits 12-23) of Tx 8 leaves its neighbours alone.
    const auto before = TxBuffer(8);
    const uint16_t v16 = 0xABC;
    Com_SendSignal(40, &v16);
    auto after = TxBuffer(8);
    EXPECT_EQ(after[1], (before[1] & 0x0F) | 0xC0);
    EXPECT_EQ(after[2], 0xAB);
    // Boolean signal 5 (bit 104) and byte array 62 (bytes 0-43 of Tx 11).
    const uint8_t on = 7;
    Com_SendSignal(5, &on);
    EXPECT_EQ(TxBuffer(1)[13] & 0x01, 0x01);
    uint8_t arr[44];
    std::memset(arr, 0x5A, sizeof(arr));
    Com_SendSignal(62, arr);
    EXPECT_EQ(TxBuffer(11)[43], 0x5A);
    EXPECT_EQ(TxBuffer(11)[44], 0x00);
}

TEST_F(ComTest, SwitchingOffAndOn) {
    StartLikeDriver();
    Cycle();
    Cycle();  // all sent in cycle 2
    Com_SwitchIpduTxMode(5, FALSE);
    for (int i = 0; i < 20; ++i) Cycle();  // cycles 3..22
    EXPECT_EQ(SentCyclesOf(5), (std::vector<uint16_t>{2}));
    Com_SwitchIpduTxMode(5, TRUE);
    Cycle();  // cycle 23 sends at once, then every 10
    for (int i = 0; i < 10; ++i) Cycle();
    EXPECT_EQ(SentCyclesOf(5), (std::vector<uint16_t>{2, 23, 33}));
    // Off and on again before the next cycle: pending switch, sent at once.
    Com_SwitchIpduTxMode(5, FALSE);
    Com_SwitchIpduTxMode(5, TRUE);
    EXPECT_TRUE(Com_gDataMemPtr[9848 + 5] & COM_TX_SWITCH);
    Cycle();
    EXPECT_EQ(SentCyclesOf(5).back(), 34);
    // Same mode: no pending switch. Mode 2 means FALSE and always marks a switch.
    Com_SwitchIpduTxMode(6, TRUE);
    EXPECT_FALSE(Com_gDataMemPtr[9848 + 6] & COM_TX_SWITCH);
    Com_SwitchIpduTxMode(6, 2);
    EXPECT_FALSE(Com_gDataMemPtr[9848 + 6] & COM_TX_MODE_TRUE);
    Com_SwitchIpduTxMode(6, 2);
    EXPECT_TRUE(Com_gDataMemPtr[9848 + 6] & COM_TX_SWITCH);
}

TEST_F(ComTest, GroupsStartExactlyRx0To96AndAllTx) {
    StartLikeDriver();
    for (uint16_t id = 0; id < 105; ++id) EXPECT_EQ((Com_gDataMemPtr[9743 + id] & COM_RX_STARTED) != 0, id <= 96) << id;
    for (uint16_t id = 0; id < 20; ++id) EXPECT_TRUE(Com_gDataMemPtr[9848 + id] & COM_TX_STARTED);
    // The same vector again restarts nothing.
    Cycle();
    Receive(3, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    Com_IpduGroupControl(vector_, TRUE);
    EXPECT_EQ(RxBuffer(3), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    Cycle();
    EXPECT_EQ(g_sent.size(), 20u);
    // Only group 4: Rx 11 and 13 started, everything else stopped.
    Com_IpduGroupVector only4{};
    Com_SetIpduGroup(only4, 4, TRUE);
    Com_IpduGroupControl(only4, TRUE);
    for (uint16_t id = 0; id < 105; ++id)
        EXPECT_EQ((Com_gDataMemPtr[9743 + id] & COM_RX_STARTED) != 0, id == 11 || id == 13);
    for (int i = 0; i < 20; ++i) Cycle();
    EXPECT_EQ(g_sent.size(), 20u);
    Com_IpduGroupVector v{};
    Com_SetIpduGroup(v, 26, TRUE);
    EXPECT_EQ(v[3], 0x04);
}

TEST_F(ComTest, BadInputReturnsNotOkAndChangesNothing) {
    StartLikeDriver();
    std::vector<uint8_t> before(Com_gDataMemPtr, Com_gDataMemPtr + COM_CFG_DATA_MEM_SIZE);
    uint32_t v = 0;
    EXPECT_EQ(Com_ReceiveSignal(960, &v), E_NOT_OK);
    EXPECT_EQ(Com_ReceiveSignal(0, nullptr), E_NOT_OK);
    EXPECT_EQ(Com_SendSignal(108, &v), E_NOT_OK);
    EXPECT_EQ(Com_SendSignal(0, nullptr), E_NOT_OK);
    uint8_t buf[8];
    PduInfoType info{buf, 8};
    EXPECT_EQ(Com_TriggerTransmit(20, &info), E_NOT_OK);
    EXPECT_EQ(Com_TriggerTransmit(0, nullptr), E_NOT_OK);
    Com_RxIndication(105, &info);
    Com_RxIndication(0, nullptr);
    PduInfoType nullData{nullptr, 8};
    Com_RxIndication(0, &nullData);
    Com_SwitchIpduTxMode(20, FALSE);
    Com_TxConfirmation(20);
    Com_SetIpduGroup(vector_, 56, TRUE);
    Com_IpduGroupControl(nullptr, TRUE);
    uint16_t len = 8;
    EXPECT_EQ(Com_ReceiveDynSignal(960, buf, &len), E_NOT_OK);
    EXPECT_EQ(Com_ReceiveSignalGroup(0), E_NOT_OK);
    EXPECT_EQ(std::vector<uint8_t>(Com_gDataMemPtr, Com_gDataMemPtr + COM_CFG_DATA_MEM_SIZE), before);
    EXPECT_TRUE(g_received.empty());
}

TEST_F(ComTest, TriggerTransmitCopiesTheCurrentBytes) {
    StartLikeDriver();
    uint8_t buf[4] = {};
    PduInfoType info{buf, 0};
    EXPECT_EQ(Com_TriggerTransmit(0, &info), E_OK);
    EXPECT_EQ(info.SduLength, 4);
    EXPECT_EQ(buf[0], 0x88);
    EXPECT_EQ(buf[1], 0x04);
}

TEST_F(ComTest, SetTxModeComLogsAndSwitches) {
    StartLikeDriver();
    Cycle();
    Cycle();
    ara::log::testing::LogCapture capture;
    ara::log::Logger& logger = ara::log::CreateLogger("CTST", "Com test");
    std::unordered_set<unsigned short> ids{3, 4};
    helper_classes::common_helpers::classic_stack::SetTxModeCom(false, ids, logger);
    EXPECT_EQ(capture.Count("Set transmission mode to [", "CTST"), 2u);
    for (int i = 0; i < 20; ++i) Cycle();
    EXPECT_EQ(SentCyclesOf(3), (std::vector<uint16_t>{2}));
    EXPECT_EQ(SentCyclesOf(4), (std::vector<uint16_t>{2}));
    EXPECT_EQ(SentCyclesOf(2).size(), 3u);
}

TEST(ComPlatformHelpers, BytesAndBits) {
    uint8_t a[16], b[16];
    for (int i = 0; i < 16; ++i) a[i] = b[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(PX_MemCmp64(a, b, 16), 0);
    EXPECT_EQ(PX_MemCmp64(a, b, 0), 0);
    b[15] = 0;
    EXPECT_EQ(PX_MemCmp64(a, b, 16), 1);
    uint8_t d[16] = {};
    PX_MemCpy64(d + 1, a + 3, 11);  // odd addresses
    EXPECT_EQ(std::memcmp(d + 1, a + 3, 11), 0);
    uint8_t x = 0;
    PX_ARM_AtomicSetBit_8(&x, 7);
    EXPECT_EQ(x, 0x80);
    x = 0xFF;
    PX_ARM_AtomicClearBit_8(&x, 0);
    EXPECT_EQ(x, 0xFE);
    EXPECT_EQ(PX_PlatformSigIsValid(PX_PlatformSignature()), 1);
}

}  // namespace

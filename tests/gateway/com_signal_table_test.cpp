// The compile-time signal table against the Com image it is generated beside, and its lookups.
#include <gtest/gtest.h>

#include <cstdint>

#include "classic_stack/Com_Priv.h"
#include "gateway/com_signal_read.h"
#include "gateway/com_signal_table.h"

namespace {

using gateway::ComType;
using gateway::FitsWidth;
using gateway::HoldsComArray;
using gateway::HoldsComValue;
using gateway::RxSignal;
using gateway::TxSignal;

// boolean and uint8 are one byte, a 1-bit flag is read into unsigned char; bool is no Com type.
static_assert(HoldsComValue<unsigned char>(RxSignal(2)) && RxSignal(2).type == ComType::kBoolean);
static_assert(HoldsComValue<unsigned char>(RxSignal(0)) && !HoldsComValue<unsigned short>(RxSignal(0)));
static_assert(!HoldsComValue<bool>(RxSignal(2)) && !HoldsComValue<signed char>(RxSignal(0)));
static_assert(HoldsComValue<unsigned short>(RxSignal(6)) && HoldsComValue<unsigned int>(RxSignal(597)));
static_assert(HoldsComArray<unsigned short>(RxSignal(896), 192) && !HoldsComArray<unsigned char>(RxSignal(896), 192));
static_assert(!HoldsComValue<unsigned char>(RxSignal(184)) && !HoldsComArray<unsigned char>(RxSignal(0), 1));
// Widths: a 6-bit signal carries 63 at most, an 8-bit one 255, a 16-bit one 65535.
static_assert(FitsWidth(RxSignal(341), 63) && !FitsWidth(RxSignal(341), 64));
static_assert(FitsWidth(RxSignal(0), 255) && !FitsWidth(RxSignal(0), 256));
static_assert(FitsWidth(RxSignal(838), 65535) && !FitsWidth(RxSignal(838), 65536));
// Transmit signals the same way: Tx 107 is the last one, a uint8 of Tx I-PDU 19.
static_assert(TxSignal(107).ipdu == 19 && HoldsComValue<unsigned char>(TxSignal(107)));
static_assert(TxSignal(0).type == ComType::kUint32 && TxSignal(5).bits == 1);

TEST(ComSignalTable, EveryRowAgreesWithTheImage) {
    ASSERT_EQ(gateway::kNumRxSignals, COM_CFG_NUM_RX_SIGNALS);
    ASSERT_EQ(gateway::kNumTxSignals, COM_CFG_NUM_TX_SIGNALS);
    // The image's signal code carries the type code in bits 7-10 (0 boolean, 4 uint16, 5 uint32,
    // 6 uint8, 7 byte array) and the size in bits or bytes.
    const auto check = [](const gateway::ComSignal& row, const uint8_t* rec, std::uint16_t ipdu, uint16_t sig) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        EXPECT_EQ(row.ipdu, ipdu);
        const unsigned routine = Com_Rd16(rec + COM_SIG_CODE) & 0x7Fu;
        const unsigned typeCode = (Com_Rd16(rec + COM_SIG_CODE) >> 7) & 0x0Fu;
        const unsigned size = Com_Rd16(rec + COM_SIG_SIZE);
        const bool inBytes = routine == 11u || routine == 27u || routine == 41u;
        EXPECT_EQ(row.bits, inBytes ? 8u * size : size);
        const ComType byCode[8] = {ComType::kBoolean, ComType::kUint16, ComType::kUint32, ComType::kUint8,
                                   ComType::kUint16,  ComType::kUint32, ComType::kUint8,  ComType::kUint8Array};
        EXPECT_EQ(row.type, byCode[typeCode]);
        EXPECT_EQ(row.length, row.type == ComType::kUint8Array ? size : 0u);
    };
    const uint8_t* img = Com_ConfigLayout.Image;
    for (uint16_t s = 0; s < gateway::kNumRxSignals; ++s) {
        check(RxSignal(s), img + COM_IMAGE_RX_SIG_TABLE + COM_RX_SIG_REC_SIZE * s, gateway::RxPduOfSignal(s), s);
    }
    for (uint16_t s = 0; s < gateway::kNumTxSignals; ++s) {
        const uint8_t* rec = img + COM_IMAGE_TX_SIG_TABLE + COM_TX_SIG_REC_SIZE * s;
        check(TxSignal(s), rec, Com_Rd16(rec + COM_TX_SIG_IPDU), s);
    }
}

}  // namespace

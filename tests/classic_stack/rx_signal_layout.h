// Places raw receive-signal values into PDU bytes where the Com image lays the signal out, so that
// tests follow the communication matrix instead of repeating its positions.
#ifndef TSRO_TESTS_CLASSIC_STACK_RX_SIGNAL_LAYOUT_H
#define TSRO_TESTS_CLASSIC_STACK_RX_SIGNAL_LAYOUT_H

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "classic_stack/Com.h"

namespace com_test {

// Writes value into Rx signal sig of the PDU bytes (bit n is bit n % 8 of byte n / 8; multi-byte
// signals little-endian). Byte arrays are not supported.
inline void PutRxSignal(std::vector<std::uint8_t>& pdu, Com_SignalIdType sig, std::uint32_t value) {
    const std::uint8_t* rec = Com_ConfigLayout.Image + COM_IMAGE_RX_SIG_TABLE + COM_RX_SIG_REC_SIZE * sig;
    const auto u16 = [rec](unsigned off) { return static_cast<unsigned>(rec[off] | (rec[off + 1] << 8)); };
    const unsigned routine = u16(COM_SIG_CODE) & 0x7Fu;
    const unsigned position = u16(COM_SIG_POSITION);
    const unsigned size = u16(COM_SIG_SIZE);
    unsigned lsb = 0;
    unsigned bits = 0;
    if (routine == 8u || routine == 9u) {  // little-endian bit field: position is its most significant bit
        lsb = position + 1u - size;
        bits = size;
    } else if (routine == 40u) {  // one bit
        lsb = position;
        bits = 1u;
    } else if (routine == 41u || routine == 11u) {  // whole bytes
        lsb = 8u * position;
        bits = 8u * size;
    } else {
        throw std::invalid_argument("PutRxSignal: unsupported signal kind");
    }
    if ((lsb + bits + 7u) / 8u > pdu.size()) throw std::out_of_range("PutRxSignal: PDU too short");
    for (unsigned n = 0; n < bits; ++n) {
        const unsigned bit = lsb + n;
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8u));
        pdu[bit / 8u] = ((value >> n) & 1u) != 0u ? static_cast<std::uint8_t>(pdu[bit / 8u] | mask)
                                                  : static_cast<std::uint8_t>(pdu[bit / 8u] & ~mask);
    }
}

}  // namespace com_test

#endif  // TSRO_TESTS_CLASSIC_STACK_RX_SIGNAL_LAYOUT_H

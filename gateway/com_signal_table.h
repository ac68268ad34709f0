// Compile-time lookups in the Com signal table (generated from the communication matrix), for the
// templates that read or write Com signals: does a variable of type T hold what Com copies for a
// signal, and does a raw code fit the signal's width?
#ifndef TSRO_GATEWAY_COM_SIGNAL_TABLE_H
#define TSRO_GATEWAY_COM_SIGNAL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "classic_stack/Com.h"
#include "classic_stack/Com_SignalTable.h"

namespace gateway {

using com_signal_table::ComType;
using ComSignal = com_signal_table::Signal;

inline constexpr Com_SignalIdType kNumRxSignals = static_cast<Com_SignalIdType>(com_signal_table::kRx.size());
inline constexpr Com_SignalIdType kNumTxSignals = static_cast<Com_SignalIdType>(com_signal_table::kTx.size());

// The table row of a receive or transmit signal; an id outside the table does not compile in a
// constant expression.
constexpr const ComSignal& RxSignal(Com_SignalIdType sig) { return com_signal_table::kRx.at(sig); }
constexpr const ComSignal& TxSignal(Com_SignalIdType sig) { return com_signal_table::kTx.at(sig); }

// Bytes that Com_ReceiveSignal and Com_SendSignal copy for the signal: 1 for boolean and uint8,
// 2 for uint16, 4 for uint32, the length of a byte array.
constexpr std::size_t ComValueBytes(const ComSignal& s) {
    switch (s.type) {
        case ComType::kBoolean:
        case ComType::kUint8:
            return 1u;
        case ComType::kUint16:
            return 2u;
        case ComType::kUint32:
            return 4u;
        case ComType::kUint8Array:
            return s.length;
    }
    return 0u;
}

// True when T is the unsigned integer of the signal's Com type (a boolean or a 1-bit flag is read
// into unsigned char).
template <typename T>
constexpr bool HoldsComValue(const ComSignal& s) {
    return s.type != ComType::kUint8Array && std::is_integral_v<T> && std::is_unsigned_v<T> &&
           !std::is_same_v<T, bool> && sizeof(T) == ComValueBytes(s);
}

// True when count elements of type T make up the signal's byte array.
template <typename T>
constexpr bool HoldsComArray(const ComSignal& s, std::size_t count) {
    return s.type == ComType::kUint8Array && std::is_integral_v<T> && std::is_unsigned_v<T> &&
           sizeof(T) * count == s.length;
}

// The largest raw value the signal's width carries (all ones).
constexpr std::uint64_t MaxRawValue(const ComSignal& s) {
    return s.bits >= 64u ? ~std::uint64_t{0} : (std::uint64_t{1} << s.bits) - 1u;
}

// True when the raw value can occur in the signal.
constexpr bool FitsWidth(const ComSignal& s, std::uint64_t raw) { return raw <= MaxRawValue(s); }

}  // namespace gateway

#endif  // TSRO_GATEWAY_COM_SIGNAL_TABLE_H

// Bodies of the member mappers (included at the end of gateway/someip_struct_member.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_STRUCT_MEMBER_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_STRUCT_MEMBER_IMPL_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "classic_stack/Rte_Adaption.h"
#include "gateway/utf8_text.h"

namespace gateway::detail {

// Gives the address of the first raw value for ReceiveSignal and memcmp. A type with data(), such
// as std::array, yields its element pointer; a scalar yields its own address. The requires test
// selects the branch at compile time, so one reading routine serves both forms.
template <typename T>
void* RawPtr(T& raw) {
    if constexpr (requires { raw.data(); }) {
        return raw.data();
    } else {
        return &raw;
    }
}

// Construction read of every signal-fed mapper: the current raw value, or zero when the read fails.
// Mappers are built on the main thread after the receive thread has started, so this read takes
// the stack mutex (construction never runs under it).
template <typename TRaw>
void InitialRead(Com_SignalIdType sig, TRaw& lastRaw) {
    asr::StackLock const stack;
    // A failed read may have left the buffer in an unknown state, so it is reset. The value stored
    // here is the baseline for later comparisons: if 5 was read and the first reception brings 5
    // again, the raw comparison finds no change.
    if (ReceiveSignal(sig, RawPtr(lastRaw)) != 0u) {
        lastRaw = TRaw{};
    }
}

// What the shared reading protocol decided: write the member from lastRaw, and the changed flag.
struct ReadStep {
    // False means that the signal is invalid: the caller leaves the optional member unset and
    // reports it as invalid.
    bool write;
    // Can be true together with write == false, which is how the start of a timeout reaches the
    // field.
    bool changed;
};

// The reading protocol of every signal-fed mapper. Changes are judged on raw values; a failed
// read keeps the last raw value; a timeout concerns only the mappers of the timed-out PDU.
template <typename TRaw>
ReadStep ReadProtocol(Com_SignalIdType sig, PduIdType own, PduIdType pdu, bool timeout, TRaw& lastRaw, bool& invalid) {
    // Takes no stack lock itself, unlike InitialRead. lastRaw and invalid belong to the calling
    // mapper and carry the state from one call to the next.
    bool changed = false;
    if (pdu == own) {
        if (timeout) {
            // Only the step from valid to invalid is a change. The first timeout returns {false,
            // true} and causes a rebuild without this member; a repeated one returns {false,
            // false}.
            changed = !invalid;
            invalid = true;
            return {false, changed};
        }
        // The first reception after a timeout counts as a change even when the raw value is the
        // same as before, because the member has to reappear in the record.
        changed = invalid;
        invalid = false;
    } else if (invalid) {
        // Another PDU cannot end this signal's timeout. Without this exit, its arrival would bring
        // the outdated value back into the record.
        return {false, false};
    }
    // The signal is read for other PDUs too, because a rebuild starts from an empty record and
    // needs every valid member. Reading into a separate buffer keeps lastRaw intact if the read
    // fails.
    TRaw raw{};
    if (ReceiveSignal(sig, RawPtr(raw)) == 0u) {
        // Compares the bytes of the whole value, for an array all elements at once. With lastRaw
        // 5, a new 5 leaves changed as it was, and a 7 sets it and becomes the new lastRaw. This
        // requires TRaw to hold its data inline, so that sizeof covers it.
        if (std::memcmp(RawPtr(raw), RawPtr(lastRaw), sizeof(TRaw)) != 0) {
            changed = true;
            lastRaw = raw;
        }
    }
    // Also reached after a failed read; the member is then written from the last raw value, and
    // changed can still be true from the recovery above.
    return {true, changed};
}

}  // namespace gateway::detail

// ---- SomeIpFieldMemberSignal, scalar form ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, bool IsArray>
SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                        IsArray>::SomeIpFieldMemberSignal() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    gateway::detail::InitialRead(Sig, m_LastRaw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, bool IsArray>
SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                        IsArray>::~SomeIpFieldMemberSignal() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, bool IsArray>
PduIdType SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, IsArray>::GetRxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // The PDU follows from the signal id. WriteToStruct compares this same value with the received
    // PDU, so the index in SomeIpService and the timeout handling agree on who owns the signal.
    return gateway::RxPduOfSignal(Sig);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, bool IsArray>
std::pair<bool, bool> SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                                              IsArray>::WriteToStruct(TStruct& record, PduIdType pdu,
                                                                      ara::stdtypes::Boolean timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto step = gateway::detail::ReadProtocol(Sig, this->GetRxPdu(), pdu, timeout, m_LastRaw, m_Invalid);
    if (!step.write) {
        // The pair is {changed, invalid}. UpdateFieldStruct drops the record only if the second
        // flag is true for all its members.
        return {step.changed, true};
    }
    // For a bool member each nonzero raw value is true, so 2 gives true just as 1 does.
    if constexpr (std::is_same_v<TMemberType, bool>) {
        record.*TMember = (m_LastRaw != 0u);
    } else {
        // A plain cast without a range check: for an 8-bit unsigned member, a raw 300 would arrive
        // as 44 (300 - 256).
        record.*TMember = static_cast<TMemberType>(m_LastRaw);
    }
    return {step.changed, false};
}

// ---- SomeIpFieldMemberSignal, array form ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, true>::SomeIpFieldMemberSignal(
    std::int32_t factor, std::int32_t offset, std::int32_t minimum, std::int32_t maximum)
    : m_Factor(factor), m_Offset(offset), m_Min(minimum), m_Max(maximum) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    gateway::detail::InitialRead(Sig, m_LastRaw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, true>::~SomeIpFieldMemberSignal() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
PduIdType SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, true>::GetRxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::RxPduOfSignal(Sig);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
std::pair<bool, bool> SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                                              true>::WriteToStruct(TStruct& record, PduIdType pdu,
                                                                   ara::stdtypes::Boolean timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto step = gateway::detail::ReadProtocol(Sig, this->GetRxPdu(), pdu, timeout, m_LastRaw, m_Invalid);
    if (!step.write) {
        return {step.changed, true};
    }
    // The elements are a function of the raw array: converted again when it changed, or when the
    // conversion's lines are written (every rebuild writes them).
    m_Stale = m_Stale || step.changed;
    // m_Stale is set before this test and cleared only after Convert has run. The verbose
    // condition is limited to unsigned elements because Convert logs only for those; with verbose
    // logging off, an unchanged array costs no conversion.
    if (m_Stale || (std::is_unsigned_v<typename TMemberType::value_type> &&
                    PduReceiver::m_Logger->IsLogEnabled(ara::log::LogLevel::kVerbose))) {
        Convert();
        m_Stale = false;
    }
    // A copy, not a move: m_Converted has to survive for the next rebuild, which skips Convert
    // when the raw array has not changed.
    record.*TMember = m_Converted;
    return {step.changed, false};
}

// Rebuilds m_Converted from m_LastRaw, one output element per raw element and in the same order.
// An element inside the range is scaled, one outside it is passed on unscaled. With factor 2,
// offset -40 and range 0 to 100, raw 30 becomes 20 and raw 200 stays 200.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
void SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, true>::Convert() {
    using Element = typename TMemberType::value_type;
    TMemberType& values = m_Converted;
    values.clear();
    values.reserve(ArraySize);
    // The range is compared as unsigned 32-bit numbers, so a negative bound admits no element.
    const auto lo = static_cast<std::uint32_t>(m_Min);
    const auto hi = static_cast<std::uint32_t>(m_Max);
    for (const TComSigType e : m_LastRaw) {
        // A signed raw value is sign-extended here: -1 becomes 4294967295 for the range test, and
        // the cast in the next statement turns it back into -1.
        const std::uint32_t r = e;
        const std::int32_t raw = static_cast<std::int32_t>(r);
        std::int32_t value = raw;
        if (lo <= r && r <= hi) {
            // 32-bit arithmetic that wraps instead of overflowing.
            value = static_cast<std::int32_t>(static_cast<std::uint32_t>(raw) * static_cast<std::uint32_t>(m_Factor) +
                                              static_cast<std::uint32_t>(m_Offset));
        }
        // Without this step a negative result would wrap to a large number in an unsigned element.
        // With factor 2 and offset -40, raw 10 gives -20, which is logged and stored as 0. The
        // test also applies to unscaled values, so a raw value with bit 31 set becomes 0 as well.
        if constexpr (std::is_unsigned_v<Element>) {
            if (value < 0) {
                PduReceiver::m_Logger->LogVerbose()
                    << "Received signal value < 0 for unsigned SOME/IP property: " << value;
                value = 0;
            }
        }
        // Only the lower end is limited. A result above the element's maximum is narrowed by the
        // cast, for example 300 to 44 in an 8-bit unsigned element.
        values.push_back(static_cast<Element>(value));
    }
}

// ---- SomeIpFieldMemberSignalString ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
SomeIpFieldMemberSignalString<TStruct, TMemberType, TMember, TComSigType, Sig,
                              ArraySize>::SomeIpFieldMemberSignalString() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    gateway::detail::InitialRead(Sig, m_LastRaw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
SomeIpFieldMemberSignalString<TStruct, TMemberType, TMember, TComSigType, Sig,
                              ArraySize>::~SomeIpFieldMemberSignalString() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
PduIdType SomeIpFieldMemberSignalString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize>::GetRxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::RxPduOfSignal(Sig);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
std::pair<bool, bool> SomeIpFieldMemberSignalString<TStruct, TMemberType, TMember, TComSigType, Sig,
                                                    ArraySize>::WriteToStruct(TStruct& record, PduIdType pdu,
                                                                              ara::stdtypes::Boolean timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const PduIdType own = this->GetRxPdu();
    bool changed = false;
    // Same validity steps as ReadProtocol, written out here because a failed read is handled
    // differently: the first timeout and the first reception after it are changes, and a PDU other
    // than the signal's own cannot end a timeout.
    if (pdu == own) {
        if (timeout) {
            changed = !m_Invalid;
            m_Invalid = true;
            return {changed, true};
        }
        changed = m_Invalid;
        m_Invalid = false;
    } else if (m_Invalid) {
        return {false, true};
    }
    std::array<unsigned char, ArraySize> raw{};
    // After a failed read the member is left unset in this record but is not reported as invalid,
    // so it still counts towards keeping the record. m_LastRaw stays as it was for the next
    // comparison.
    if (gateway::ReceiveSignal(Sig, raw.data()) != 0u) {
        return {changed, false};
    }
    // An all-'0' signal is judged like any raw value, so it is a change only when it arrives (not
    // on every reception that repeats it).
    if (raw != m_LastRaw) {
        changed = true;
        m_LastRaw = raw;
    }
    // Applies only to members for which kAllZeroCharsMeanNoText is set, and only if every byte is
    // the character '0', not the value zero. "0000" then leaves the optional unset, while "0010"
    // is ordinary text. Either way the member is valid and the change flag stands.
    const bool noText = kAllZeroCharsMeanNoText<TMember> &&
                        std::all_of(raw.begin(), raw.end(), [](unsigned char c) { return c == '0'; });
    if (!noText) {
        // The text ends before the first zero byte. The bytes 'A', 'B', '1', 0 followed by
        // anything give length 3; without a zero byte find returns end() and all ArraySize bytes
        // are taken, so the signal needs no terminator.
        const auto end = std::find(m_LastRaw.begin(), m_LastRaw.end(), static_cast<unsigned char>(0));
        record.*TMember = gateway::Utf8Text(m_LastRaw.data(), static_cast<std::size_t>(end - m_LastRaw.begin()));
    }
    return {changed, false};
}

// ---- SomeIpFieldMemberStatic ----

template <typename TStruct, typename TMemType, rk::com::optional<TMemType> TStruct::*TMember>
SomeIpFieldMemberStatic<TStruct, TMemType, TMember>::SomeIpFieldMemberStatic(TMemType value)
    : m_Value(std::move(value)) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemType, rk::com::optional<TMemType> TStruct::*TMember>
SomeIpFieldMemberStatic<TStruct, TMemType, TMember>::~SomeIpFieldMemberStatic() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

// Writes the value given at construction into each record, whatever PDU arrives or times out. It
// never reports a change, so on its own it does not cause the field to be published; it goes out
// when another member changes.
template <typename TStruct, typename TMemType, rk::com::optional<TMemType> TStruct::*TMember>
std::pair<bool, bool> SomeIpFieldMemberStatic<TStruct, TMemType, TMember>::WriteToStruct(TStruct& record, PduIdType,
                                                                                         ara::stdtypes::Boolean) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    record.*TMember = m_Value;
    // While m_Invalid is false, this member alone keeps the record in the vector, even if all
    // signal members beside it have timed out.
    return {false, m_Invalid};
}

// ---- SomeIpStructMemberValueType ----

template <typename TStruct, typename TValueTypeMemType, rk::com::optional<TValueTypeMemType> TStruct::*TValueTypeMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
SomeIpStructMemberValueType<TStruct, TValueTypeMemType, TValueTypeMember, TComSigType, Sig, minRawVal, maxRawVal,
                            initValRaw, errValRaw>::SomeIpStructMemberValueType() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    gateway::detail::InitialRead(Sig, m_LastRaw);
}

template <typename TStruct, typename TValueTypeMemType, rk::com::optional<TValueTypeMemType> TStruct::*TValueTypeMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
SomeIpStructMemberValueType<TStruct, TValueTypeMemType, TValueTypeMember, TComSigType, Sig, minRawVal, maxRawVal,
                            initValRaw, errValRaw>::~SomeIpStructMemberValueType() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TValueTypeMemType, rk::com::optional<TValueTypeMemType> TStruct::*TValueTypeMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
PduIdType SomeIpStructMemberValueType<TStruct, TValueTypeMemType, TValueTypeMember, TComSigType, Sig, minRawVal,
                                      maxRawVal, initValRaw, errValRaw>::GetRxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::RxPduOfSignal(Sig);
}

// Does not deliver the signal's value but a class number from 1 to 4, derived from the raw value.
// changed still follows the raw value: a step from 100 to 101 is reported as a change even if both
// fall into the same class.
template <typename TStruct, typename TValueTypeMemType, rk::com::optional<TValueTypeMemType> TStruct::*TValueTypeMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
std::pair<bool, bool>
SomeIpStructMemberValueType<TStruct, TValueTypeMemType, TValueTypeMember, TComSigType, Sig, minRawVal, maxRawVal,
                            initValRaw, errValRaw>::WriteToStruct(TStruct& record, PduIdType pdu, bool timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto step = gateway::detail::ReadProtocol(Sig, this->GetRxPdu(), pdu, timeout, m_LastRaw, m_Invalid);
    if (!step.write) {
        return {step.changed, true};
    }
    const TComSigType raw = m_LastRaw;
    // The result when no case below matches: raw is neither of the two special values and lies
    // outside the range.
    std::uint32_t valueType = 3u;
    // The order decides on overlaps: the special values are tested before the range, and
    // initValRaw before errValRaw. With range 0 to 250, initValRaw 255 and errValRaw 254, raw 255
    // gives 1, 254 gives 2, 100 gives 4 and 252 gives 3. If initValRaw were 0, raw 0 would give 1
    // and not 4.
    if (raw == initValRaw) {
        valueType = 1u;
    } else if (raw == errValRaw) {
        valueType = 2u;
    } else if (minRawVal <= raw && raw <= maxRawVal) {
        valueType = 4u;
    }
    record.*TValueTypeMember = static_cast<TValueTypeMemType>(valueType);
    return {step.changed, false};
}

// ---- SomeIpStructMemberScaledSignal ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool Flag>
SomeIpStructMemberScaledSignal<TStruct, TMemberType, TMember, TComSigType, Sig, minRawVal, maxRawVal, TPrecision,
                               Flag>::SomeIpStructMemberScaledSignal(TPrecision factor, TPrecision offset)
    : m_Offset(offset), m_Factor(factor) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    gateway::detail::InitialRead(Sig, m_LastRaw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool Flag>
SomeIpStructMemberScaledSignal<TStruct, TMemberType, TMember, TComSigType, Sig, minRawVal, maxRawVal, TPrecision,
                               Flag>::~SomeIpStructMemberScaledSignal() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool Flag>
PduIdType SomeIpStructMemberScaledSignal<TStruct, TMemberType, TMember, TComSigType, Sig, minRawVal, maxRawVal,
                                         TPrecision, Flag>::GetRxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::RxPduOfSignal(Sig);
}

// Computes raw * factor + offset in the arithmetic chosen by TPrecision: float, unsigned 32-bit,
// or signed 32-bit for any other type. It depends only on raw and the two constants, so
// WriteToStruct can call it on each rebuild without keeping a result.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool Flag>
TMemberType SomeIpStructMemberScaledSignal<TStruct, TMemberType, TMember, TComSigType, Sig, minRawVal, maxRawVal,
                                           TPrecision, Flag>::Convert(TComSigType raw) const {
    // Both limits belong to the scaled range. A raw value beyond them is cast without factor or
    // offset: with limits 0 to 250, raw 255 reaches an integer member as 255.
    if (raw < minRawVal || raw > maxRawVal) {
        return static_cast<TMemberType>(raw);
    }
    if constexpr (std::is_same_v<TPrecision, float>) {
        // fmaf rounds once, after the addition, so the result can differ in the last bit from a
        // separate multiplication and addition. Factor 0.5 and offset -40 turn raw 100 into 10. A
        // float holds integers exactly only up to 16777216, so larger raw values may already be
        // rounded by the cast.
        const float value = std::fmaf(static_cast<float>(raw), m_Factor, m_Offset);
        if constexpr (std::is_floating_point_v<TMemberType>) {
            return static_cast<TMemberType>(value);
        } else {
            // Truncated toward zero and held inside the member's range (a plain cast of an
            // out-of-range float is undefined).
            const float t = std::trunc(value);
            constexpr auto lo = std::numeric_limits<TMemberType>::lowest();
            constexpr auto hi = std::numeric_limits<TMemberType>::max();
            // The negated comparison also catches NaN, which fails every comparison and so ends up
            // at lo instead of reaching the cast. For an 8-bit unsigned member, -3.7 is truncated
            // to -3 and becomes 0.
            if (!(t > static_cast<float>(lo))) {
                return lo;
            }
            // The >= matters for wide members: the maximum 2147483647 of a 32-bit signed type
            // rounds to 2147483648 as a float, which is already out of range. With a plain > that
            // value would reach the cast below.
            if (t >= static_cast<float>(hi)) {
                return hi;
            }
            return static_cast<TMemberType>(t);
        }
    } else if constexpr (std::is_same_v<TPrecision, unsigned int>) {
        // Unsigned arithmetic wraps modulo 2^32, so a negative offset works in its wrapped form:
        // with factor 1 and offset 4294967256, which is -40 modulo 2^32, raw 50 gives 10.
        return static_cast<TMemberType>(static_cast<unsigned int>(raw) * m_Factor + m_Offset);
    } else {
        // 32-bit signed arithmetic, wrapping instead of overflowing.
        const std::int32_t value =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(raw)) *
                                          static_cast<std::uint32_t>(static_cast<std::int32_t>(m_Factor)) +
                                      static_cast<std::uint32_t>(static_cast<std::int32_t>(m_Offset)));
        // Unlike the float branch, this one does not limit the result. A value outside the
        // member's range is narrowed by the cast, so -20 becomes 236 in an 8-bit unsigned member.
        return static_cast<TMemberType>(value);
    }
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool Flag>
std::pair<bool, bool>
SomeIpStructMemberScaledSignal<TStruct, TMemberType, TMember, TComSigType, Sig, minRawVal, maxRawVal, TPrecision,
                               Flag>::WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto step = gateway::detail::ReadProtocol(Sig, this->GetRxPdu(), pdu, timeout, m_LastRaw, m_Invalid);
    if (!step.write) {
        return {step.changed, true};
    }
    // Converted from the stored raw value, so after a failed read the member repeats its last
    // value and does not drop out of the record.
    record.*TMember = Convert(m_LastRaw);
    return {step.changed, false};
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_STRUCT_MEMBER_IMPL_H

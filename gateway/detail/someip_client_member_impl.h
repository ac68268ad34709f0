// Bodies of the transmit member writers (included at the end of gateway/someip_client_member.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_MEMBER_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_MEMBER_IMPL_H

#include <algorithm>
#include <array>
#include <cmath>

#include "ara/log/logging.h"
#include "binding/generated.h"

namespace gateway::detail {

// The raw value of a member value on a signal of type TComSigType: integers keep their low bits,
// bool is 0/1, an enumeration its number; a float is truncated toward zero into an unsigned
// 32-bit number that saturates (negative and NaN give 0), then keeps its low bits.
template <typename TComSigType, typename TValue>
TComSigType ToComRaw(TValue value) {
    if constexpr (std::is_same_v<TValue, bool>) {
        return static_cast<TComSigType>(value ? 1U : 0U);
    } else if constexpr (std::is_enum_v<TValue>) {
        return static_cast<TComSigType>(static_cast<std::underlying_type_t<TValue>>(value));
    } else if constexpr (std::is_floating_point_v<TValue>) {
        std::uint32_t truncated = 0;
        // Converting a float outside the integer's range is undefined, so both ends are tested
        // before the cast. The limit is 2 to the power of 32, which a float holds exactly, unlike
        // the largest 32-bit number. NaN fails both comparisons and leaves 0.
        if (value >= static_cast<TValue>(4294967296.0)) {
            truncated = 0xFFFFFFFFU;
        } else if (value > static_cast<TValue>(0)) {
            truncated = static_cast<std::uint32_t>(value);
        }
        // On an 8-bit unsigned signal 300.7 is first cut to 300 and then to its low byte, 44.
        return static_cast<TComSigType>(truncated);
    } else {
        // On an 8-bit unsigned signal -1 becomes 255 and 300 becomes 44; nothing is clamped or
        // logged.
        return static_cast<TComSigType>(value);
    }
}

// The info line of a signal write: signature, "SoSi - Send Signal ", Sig, " with value: ", value.
template <typename TValue>
void LogSend(const char* signature, Com_SignalIdType sig, const TValue& value) {
    PduReceiver::m_Logger->LogInfo() << signature << "SoSi - Send Signal " << static_cast<std::uint16_t>(sig)
                                     << " with value: " << value;
}

// The info line of an initial-value write.
template <typename TComSigType>
void LogInit(const char* signature, Com_SignalIdType sig, TComSigType initValRaw) {
    PduReceiver::m_Logger->LogInfo() << signature << "set init value [" << initValRaw << "] for Signal with ID"
                                     << static_cast<std::uint16_t>(sig);
}

// Keeps the first failing Com result of a series of writes.
inline void KeepFirstFailure(std::uint8_t& result, std::uint8_t next) noexcept {
    // Zero means success, so a result is replaced only while it is still zero: the series 0, 3, 5
    // gives 3.
    if (result == 0U) {
        result = next;
    }
}

}  // namespace gateway::detail

// ---- SomeIpClientMember, scalar form ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool IsArray>
SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                   IsArray>::~SomeIpClientMember() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

// SomeIpClientStruct collects these per member, and the client field registers its transmission
// demand from them.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool IsArray>
PduIdType
SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, IsArray>::GetTxPdu() {
    PduReceiver::m_Logger->LogVerbose() << __PRETTY_FUNCTION__;
    return gateway::TxPduOfSignal(Sig);
}

// Writes the member of one record to the signal. A member that is absent sends the default;
// returning without a write would leave the value of an earlier record in the signal. The Com
// result is not returned here: SomeIpClientStruct asks for it with LastComResult() straight after
// the call.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool IsArray>
void SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                        IsArray>::WriteToSignal(const TStruct& record) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto& member = record.*TMember;
    if (!member.has_value()) {
        this->setToInit();
        return;
    }
    // Converted into a local variable because Send takes the address of the raw value, which has
    // the signal's type and not the member's.
    const TComSigType raw = gateway::detail::ToComRaw<TComSigType>(*member);
    this->Send(Sig, &raw);
    gateway::detail::LogSend(__PRETTY_FUNCTION__, Sig, raw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool IsArray>
void SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                        IsArray>::setToInit() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // Send needs an address, which the template argument initValRaw cannot give; the member
    // m_InitValRaw has one.
    this->Send(Sig, &m_InitValRaw);
    gateway::detail::LogInit(__PRETTY_FUNCTION__, Sig, m_InitValRaw);
}

// ---- SomeIpClientMember, array form ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>::SomeIpClientMember(
    std::uint32_t factor, Element offset, Element minimum, Element maximum)
    : m_Factor(factor), m_Offset(offset), m_MinValue(minimum), m_MaxValue(maximum) {}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                   true>::~SomeIpClientMember() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
PduIdType
SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>::GetTxPdu() {
    PduReceiver::m_Logger->LogVerbose() << __PRETTY_FUNCTION__;
    return gateway::TxPduOfSignal(Sig);
}

// Places one element into the byte image of the array signal. With a 16-bit type, raw 0x1234 at
// index 2 gives 0x34 in byte 4 and 0x12 in byte 5. The index counts elements, not bytes, and the
// callers keep it below sigArraySize.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
void SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>::Put(
    Image& image, std::size_t index, TComSigType raw) {
    // Little endian, whatever the host: the receivers read the array that way.
    for (std::size_t b = 0; b < sizeof(TComSigType); ++b) {
        image[index * sizeof(TComSigType) + b] = static_cast<std::uint8_t>(raw >> (8U * b));
    }
}

// Turns one element into its raw value; both limits are inclusive, and an element outside them
// becomes the default. The division drops the remainder: with factor 5 and offset 10, the value 33
// gives 23 / 5 = 4. The difference is taken as an unsigned 32-bit number, so the limits have to
// keep values at or above the offset.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
TComSigType SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                               true>::Convert(Element value) const {
    // A zero factor has no scale to divide by: the element keeps the default.
    if (value < m_MinValue || value > m_MaxValue || m_Factor == 0U) {
        return m_InitValRaw;
    }
    const auto difference = static_cast<std::uint32_t>(value - m_Offset);
    return static_cast<TComSigType>(difference / m_Factor);
}

// Sends the whole array on each write, whatever the length of the list. The image is built in full
// before the single Send, so a partly converted array is not handed over.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
void SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>::WriteToSignal(
    const TStruct& record) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto& member = record.*TMember;
    if (!member.has_value()) {
        this->setToInit();
        return;
    }
    Image image{};
    // The slots are filled with the default first, so a short list needs no extra handling: 3
    // values for 8 slots leave slots 3 to 7 at the default. Without this step they would be sent
    // as zero bytes.
    for (std::size_t i = 0; i < sigArraySize; ++i) {
        Put(image, i, m_InitValRaw);
    }
    const TMemberType& values = *member;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Surplus elements are left out, with one warning for each: 10 values for 8 slots give
        // two. The slots that fit are still sent.
        if (i < sigArraySize) {
            // Convert decides for each element alone, so one value outside the limits does not
            // affect its neighbours.
            Put(image, i, Convert(values[i]));
        } else {
            PduReceiver::m_Logger->LogWarn()
                << __PRETTY_FUNCTION__
                << "PropVal size exceeds SigVal size for signal: " << static_cast<std::uint16_t>(Sig);
        }
    }
    this->Send(Sig, image.data());
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__ << "SoSi - Send Signal Array "
                                     << static_cast<std::uint16_t>(Sig);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
void SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>::setToInit() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    Image image{};
    for (std::size_t i = 0; i < sigArraySize; ++i) {
        // Goes through Put like the data does, so a default wider than one byte has the same byte
        // order on both paths: 0x0102 is stored as 0x02, 0x01 in each slot.
        Put(image, i, m_InitValRaw);
    }
    this->Send(Sig, image.data());
    PduReceiver::m_Logger->LogInfo() << "set init value for Signal with ID" << static_cast<std::uint16_t>(Sig);
}

// ---- SomeIpClientMemberMapped ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
SomeIpClientMemberMapped<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw>::SomeIpClientMemberMapped(
    std::unique_ptr<ValueMap> valueMap)
    : m_ValueMap(std::move(valueMap)) {}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
SomeIpClientMemberMapped<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw>::~SomeIpClientMemberMapped() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
PduIdType SomeIpClientMemberMapped<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw>::GetTxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::TxPduOfSignal(Sig);
}

// Translates the member through the value map instead of calculating it. An absent member takes
// the path of setToInit, while a value that is not in the map also sends the default but is logged
// as a normal send, so the two differ in the log only.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
void SomeIpClientMemberMapped<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw>::WriteToSignal(
    const TStruct& record) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto& member = record.*TMember;
    if (!member.has_value()) {
        this->setToInit();
        return;
    }
    // Starts with the default, so a missing map and a missing entry need no branch of their own.
    // With a map of 1 to 4, the value 1 sends 4 and the value 2 sends the default.
    TComSigType raw = m_InitValRaw;
    if (m_ValueMap) {
        const auto found = m_ValueMap->find(*member);
        if (found != m_ValueMap->end()) {
            raw = found->second;
        }
    }
    this->Send(Sig, &raw);
    gateway::detail::LogSend(__PRETTY_FUNCTION__, Sig, raw);
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
void SomeIpClientMemberMapped<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw>::setToInit() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // The default is a raw value and does not pass through the map.
    this->Send(Sig, &m_InitValRaw);
    gateway::detail::LogInit(__PRETTY_FUNCTION__, Sig, m_InitValRaw);
}

// ---- SomeIpClientMemberScaled ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::SomeIpClientMemberScaled(
    TPrecision factor, TPrecision offset, TMemberType minimum, TMemberType maximum, TComSigType initValRaw)
    : m_Factor(factor), m_Offset(offset), m_MinValue(minimum), m_MaxValue(maximum), m_InitValRaw(initValRaw) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::~SomeIpClientMemberScaled() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
PduIdType SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::GetTxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::TxPduOfSignal(Sig);
}

// Scales a member value to raw as (value - offset) / factor. With factor 0.5 and offset -40, the
// value 10 gives 50 / 0.5 = 100. The two branches treat fractions differently: factor 5, offset 10
// and value 33 give 4.6, which a floating-point member rounds to 5 and an integer member cuts to
// 4.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
TComSigType SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::Convert(
    TMemberType value) const {
    // Both bounds inclusive; a NaN is inside neither.
    if (!(value >= m_MinValue && value <= m_MaxValue)) {
        // A value outside the limits goes out unscaled, whereas the array form sends its default.
        // NaN ends up here too, and ToComRaw turns it into 0.
        return gateway::detail::ToComRaw<TComSigType>(value);
    }
    if constexpr (std::is_floating_point_v<TMemberType>) {
        // Each step rounded to single precision, as the receiving side computes it.
        const float difference = static_cast<float>(value) - static_cast<float>(m_Offset);
        // A zero factor needs no test in this branch: with IEEE floats the quotient becomes
        // infinite or NaN. ToComRaw saturates plus infinity and turns minus infinity and NaN into
        // 0.
        const float quotient = difference / static_cast<float>(m_Factor);
        // Rounded before ToComRaw, which only truncates; halves go away from zero, so 2.5 becomes
        // 3. A negative quotient still ends as 0.
        return gateway::detail::ToComRaw<TComSigType>(std::round(quotient));
    } else {
        // Tested here because an integer division by zero is undefined behaviour.
        if (m_Factor == 0) {
            return gateway::detail::ToComRaw<TComSigType>(value);  // no scale to divide by: unscaled
        }
        // With an integer precision type the division itself drops the fraction; with a
        // floating-point one ToComRaw does.
        return gateway::detail::ToComRaw<TComSigType>((value - m_Offset) / m_Factor);
    }
}

// An absent member sends the default and never reaches Convert, so the limits and the scale apply
// only to values that are present.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
void SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::WriteToSignal(
    const TStruct& record) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto& member = record.*TMember;
    if (!member.has_value()) {
        this->setToInit();
        return;
    }
    const TComSigType raw = Convert(*member);
    this->Send(Sig, &raw);
    gateway::detail::LogSend(__PRETTY_FUNCTION__, Sig, raw);
}

// The default comes from the constructor here and not from a template argument. It is already a
// raw value, so factor and offset are not applied to it.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
void SomeIpClientMemberScaled<TStruct, TMemberType, TMember, TComSigType, Sig, TPrecision>::setToInit() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    this->Send(Sig, &m_InitValRaw);
    gateway::detail::LogInit(__PRETTY_FUNCTION__, Sig, m_InitValRaw);
}

// ---- SomeIpClientMemberString ----

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
SomeIpClientMemberString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                         initValRaw>::SomeIpClientMemberString()
    : m_Secret(rk::com::cpp_binding::generated::is_secret_member(TMember)) {}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
SomeIpClientMemberString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize,
                         initValRaw>::~SomeIpClientMemberString() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
PduIdType SomeIpClientMemberString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, initValRaw>::GetTxPdu() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return gateway::TxPduOfSignal(Sig);
}

// Copies the text into a buffer of fixed size and sends the whole buffer. A short text is padded
// with zeros, not with the default: "AB" in an array of 8 gives two characters and six zeros. A
// longer text is cut at ArraySize.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
void SomeIpClientMemberString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, initValRaw>::WriteToSignal(
    const TStruct& record) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    const auto& member = record.*TMember;
    if (!member.has_value()) {
        this->setToInit();
        return;
    }
    const std::string& text = *member;
    std::array<TComSigType, ArraySize> buffer{};
    // Bounds the copy on both sides: it reads no further than the text and writes no further than
    // the buffer. An empty text copies nothing and sends zeros only.
    const std::size_t copied = std::min<std::size_t>(text.size(), ArraySize);
    std::copy_n(text.begin(), copied, buffer.begin());
    // Equality counts as well: 8 characters in an array of 8 lose nothing, but no zero is left at
    // the end to mark where the text stops.
    if (text.size() >= ArraySize) {
        PduReceiver::m_Logger->LogWarn() << __PRETTY_FUNCTION__ << "Reached array limit";
    }
    this->Send(Sig, buffer.data());
    // For a secret member the log receives a text made from the number of copied characters, not
    // the characters themselves. The flag is set in the constructor from the member pointer, so it
    // holds for the signal and does not depend on the record. A new log line in this method has to
    // respect it too.
    if (m_Secret) {
        gateway::detail::LogSend(__PRETTY_FUNCTION__, Sig, rk::com::cpp_binding::generated::secret_text(copied));
    } else {
        // Logs the full array with its padding, so the line shows exactly what was handed to Send.
        gateway::detail::LogSend(__PRETTY_FUNCTION__, Sig,
                                 ara::log::MakeLogRawBuffer(buffer.data(), static_cast<std::uint32_t>(ArraySize)));
    }
}

template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
void SomeIpClientMemberString<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, initValRaw>::setToInit() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::array<TComSigType, ArraySize> buffer{};
    // Each position gets the default, not just the first, so nothing of an earlier text remains in
    // the signal.
    buffer.fill(m_InitValRaw);
    this->Send(Sig, buffer.data());
    gateway::detail::LogInit(__PRETTY_FUNCTION__, Sig, m_InitValRaw);
}

// ---- SomeIpClientStruct ----

template <typename TStruct>
SomeIpClientStruct<TStruct>::SomeIpClientStruct(MemberList members) : m_Members(std::move(members)) {
    // A missing list is logged and the object stays usable: writes and resets do nothing and
    // return 0, and GetTxPdus gives an empty set. WriteRecords still counts a record sent to such
    // a group as written.
    if (!m_Members) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << " members == nullptr";
    }
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TStruct>
SomeIpClientStruct<TStruct>::~SomeIpClientStruct() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

// Lets each member take its own part from the same record. A failing member does not stop the ones
// after it, and the result is the first nonzero Com result, or 0 if none failed. Null entries are
// passed over.
template <typename TStruct>
std::uint8_t SomeIpClientStruct<TStruct>::WriteToSignal(const TStruct& record) const {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::uint8_t result = 0;
    if (m_Members) {
        for (const auto& member : *m_Members) {
            if (member) {
                member->WriteToSignal(record);
                // Read straight after the member's own write, because the write itself returns
                // nothing.
                gateway::detail::KeepFirstFailure(result, member->LastComResult());
            }
        }
    }
    return result;
}

// Being a set, the result names a PDU once even if several members have their signals in it.
template <typename TStruct>
std::unordered_set<PduIdType> SomeIpClientStruct<TStruct>::GetTxPdus() const {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::unordered_set<PduIdType> pdus;
    if (m_Members) {
        for (const auto& member : *m_Members) {
            if (member) {
                pdus.insert(member->GetTxPdu());
            }
        }
    }
    return pdus;
}

// Resets the signals of the whole group. It is reached through WriteInitialValues, both when the
// service is lost and when an empty list arrives. As with a record write, one failure does not
// keep the remaining members from their defaults.
template <typename TStruct>
std::uint8_t SomeIpClientStruct<TStruct>::setToInit() const {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::uint8_t result = 0;
    if (m_Members) {
        for (const auto& member : *m_Members) {
            if (member) {
                member->setToInit();
                gateway::detail::KeepFirstFailure(result, member->LastComResult());
            }
        }
    }
    return result;
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_CLIENT_MEMBER_IMPL_H

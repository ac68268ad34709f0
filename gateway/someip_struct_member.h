// The member mappers: each fills one optional member of a generated data record, from one Com
// receive signal or from a constant, and reports {changed, invalid} for every write.
#ifndef TSRO_GATEWAY_SOMEIP_STRUCT_MEMBER_H
#define TSRO_GATEWAY_SOMEIP_STRUCT_MEMBER_H

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ara/stdtypes/std_types.h"
#include "binding/optional.h"
#include "classic_stack/Com.h"
#include "core/pdu_receiver.h"
#include "gateway/com_signal_read.h"
#include "gateway/com_signal_table.h"

// Number of Com receive signals; a mapper's Sig must lie below it.
constexpr Com_SignalIdType kNumRxSignals = gateway::kNumRxSignals;

namespace gateway::detail {
// The mappers' checks against the Com signal table. An id outside the table passes here: each
// mapper's id check reports it.
template <typename TComSigType>
constexpr bool RxReadsAs(Com_SignalIdType sig) {
    return sig >= kNumRxSignals || HoldsComValue<TComSigType>(RxSignal(sig));
}
template <typename TComSigType>
constexpr bool RxReadsAsArray(Com_SignalIdType sig, std::size_t count) {
    return sig >= kNumRxSignals || HoldsComArray<TComSigType>(RxSignal(sig), count);
}
constexpr bool RxRawFits(Com_SignalIdType sig, std::uint64_t raw) {
    return sig >= kNumRxSignals || FitsWidth(RxSignal(sig), raw);
}
}  // namespace gateway::detail

// The messages of the checks against the Com matrix.
#define TSRO_MSG_SCALAR_TYPE                                                                         \
    "TComSigType must be the unsigned integer of signal Sig's Com type in the Com matrix (unsigned " \
    "char for boolean and uint8, unsigned short for uint16, unsigned int for uint32); a byte-array " \
    "signal takes the array or string mapper"
#define TSRO_MSG_RAW_FITS(what)                                                                      \
    what " must fit signal Sig's width in the Com matrix (at most 2^width - 1, the all-ones code): " \
         "pass a code the signal can carry, or correct the signal's width in the matrix"

// Abstract base of every member mapper of records of type TStruct.
// GetRxPdu names the PDU whose receptions and timeouts concern the mapper (kNoRxPduId: none).
template <typename TStruct>
class SomeIpStructMember {
public:
    virtual ~SomeIpStructMember() = default;
    virtual PduIdType GetRxPdu() { return kNoRxPduId; }
    // Writes the member into record for a dispatch of pdu; result {changed, invalid}.
    virtual std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) = 0;
};

// Plain signal mapper: signal Sig (Com type TComSigType) into member TMember. The scalar form
// (last argument false, this template) converts with static_cast; the array form (true, the
// specialisation below) scales ArraySize elements.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, bool>
class SomeIpFieldMemberSignal : public SomeIpStructMember<TStruct> {
    static_assert(ArraySize == 1,
                  "the scalar form reads one value: pass ArraySize 1, or true as last argument for an array signal");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char, unsigned short, unsigned int)");
    static_assert(
        std::is_arithmetic_v<TMemberType> || std::is_enum_v<TMemberType>,
        "TMemberType must be an integer, bool or a generated enumeration; use the array or string mapper otherwise");
    static_assert(Sig < kNumRxSignals, "Sig must be a Com receive signal id (0..959)");
    static_assert(gateway::detail::RxReadsAs<TComSigType>(Sig), TSRO_MSG_SCALAR_TYPE);

public:
    SomeIpFieldMemberSignal();
    ~SomeIpFieldMemberSignal() override;
    PduIdType GetRxPdu() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) override;

private:
    TComSigType m_LastRaw{};
    bool m_Invalid{true};
};

// Array form: element e in [minimum, maximum] becomes e * factor + offset (32-bit integers),
// other elements pass unchanged; TMemberType is std::vector<unsigned int> or std::vector<int>.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
class SomeIpFieldMemberSignal<TStruct, TMemberType, TMember, TComSigType, Sig, ArraySize, true>
    : public SomeIpStructMember<TStruct> {
    static_assert(std::is_same_v<TMemberType, std::vector<unsigned int>> ||
                      std::is_same_v<TMemberType, std::vector<int>>,
                  "the array form fills a std::vector<unsigned int> or std::vector<int> member");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the unsigned Com type of one array element (unsigned char or unsigned short)");
    static_assert(ArraySize >= 1, "ArraySize is the number of elements of the array signal");
    static_assert(Sig < kNumRxSignals, "Sig must be a Com receive signal id (0..959)");
    static_assert(gateway::detail::RxReadsAsArray<TComSigType>(Sig, ArraySize),
                  "ArraySize elements of TComSigType must make up signal Sig's byte array in the Com matrix (for "
                  "example unsigned short and 192 for 384 bytes); a scalar signal takes the scalar form (last "
                  "argument false)");

public:
    SomeIpFieldMemberSignal(std::int32_t factor, std::int32_t offset, std::int32_t minimum, std::int32_t maximum);
    ~SomeIpFieldMemberSignal() override;
    PduIdType GetRxPdu() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) override;

private:
    void Convert();  // m_LastRaw into m_Converted

    std::int32_t m_Factor;
    std::int32_t m_Offset;
    std::int32_t m_Min;
    std::int32_t m_Max;
    std::array<TComSigType, ArraySize> m_LastRaw{};
    bool m_Invalid{true};
    TMemberType m_Converted;  // the elements of m_LastRaw, unless m_Stale
    bool m_Stale{true};
};

// Opt-in rule of the string mapper: for a member marked here, a signal made only of '0'
// characters carries no text and leaves the member out. Mark it beside the service's mapping:
//     template <> inline constexpr bool kAllZeroCharsMeanNoText<&Rec::challenge> = true;
template <auto TMember>
inline constexpr bool kAllZeroCharsMeanNoText = false;

// String mapper: a character-array signal of ArraySize bytes into a std::string member, cut at
// the first zero byte, bytes that are no UTF-8 as U+FFFD (kAllZeroCharsMeanNoText for the all-'0'
// rule).
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
class SomeIpFieldMemberSignalString : public SomeIpStructMember<TStruct> {
    static_assert(std::is_same_v<TMemberType, std::string>, "the string mapper fills a std::string member");
    static_assert(std::is_same_v<TComSigType, unsigned char>, "a character-array signal is read as unsigned char");
    static_assert(ArraySize >= 1, "ArraySize is the number of characters of the signal");
    static_assert(Sig < kNumRxSignals, "Sig must be a Com receive signal id (0..959)");
    static_assert(gateway::detail::RxReadsAsArray<unsigned char>(Sig, ArraySize),
                  "ArraySize must be the length in bytes of signal Sig's character array in the Com matrix");

public:
    SomeIpFieldMemberSignalString();
    ~SomeIpFieldMemberSignalString() override;
    PduIdType GetRxPdu() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) override;

private:
    std::array<unsigned char, ArraySize> m_LastRaw{};
    bool m_Invalid{true};
};

namespace gateway::detail {
template <typename T>
inline constexpr bool kIsConstList = false;
template <typename T>
inline constexpr bool kIsConstList<std::vector<T>> = std::is_arithmetic_v<T> || std::is_enum_v<T>;
}  // namespace gateway::detail

// Constant mapper: writes its value (a number or a list of numbers, copied into each record) into
// every record and always reports invalid, so a constant never keeps a record alive on its own.
template <typename TStruct, typename TMemType, rk::com::optional<TMemType> TStruct::*TMember>
class SomeIpFieldMemberStatic : public SomeIpStructMember<TStruct> {
    static_assert(std::is_arithmetic_v<TMemType> || std::is_enum_v<TMemType> || gateway::detail::kIsConstList<TMemType>,
                  "a constant member is an integer, a generated enumeration or a std::vector of either");

public:
    explicit SomeIpFieldMemberStatic(TMemType value);
    ~SomeIpFieldMemberStatic() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) override;

private:
    TMemType m_Value;
    bool m_Invalid{true};
};

// Value-type mapper: classifies the raw value of Sig into the member: 1 init code, 2 error
// code, 4 inside [minRawVal, maxRawVal], 3 anything else (tests in this order).
template <typename TStruct, typename TValueTypeMemType, rk::com::optional<TValueTypeMemType> TStruct::*TValueTypeMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
class SomeIpStructMemberValueType : public SomeIpStructMember<TStruct> {
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char or unsigned short)");
    static_assert(std::is_enum_v<TValueTypeMemType> || std::is_integral_v<TValueTypeMemType>,
                  "the value-type member is the generated value-type enumeration");
    static_assert(minRawVal <= maxRawVal, "minRawVal must not exceed maxRawVal");
    static_assert(Sig < kNumRxSignals, "Sig must be a Com receive signal id (0..959)");
    static_assert(gateway::detail::RxReadsAs<TComSigType>(Sig), TSRO_MSG_SCALAR_TYPE);
    static_assert(gateway::detail::RxRawFits(Sig, minRawVal), TSRO_MSG_RAW_FITS("minRawVal"));
    static_assert(gateway::detail::RxRawFits(Sig, maxRawVal), TSRO_MSG_RAW_FITS("maxRawVal"));
    static_assert(gateway::detail::RxRawFits(Sig, initValRaw), TSRO_MSG_RAW_FITS("initValRaw"));
    static_assert(gateway::detail::RxRawFits(Sig, errValRaw), TSRO_MSG_RAW_FITS("errValRaw"));

public:
    SomeIpStructMemberValueType();
    ~SomeIpStructMemberValueType() override;
    PduIdType GetRxPdu() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, bool timeout) override;

private:
    TComSigType m_LastRaw{};
    bool m_Invalid{true};
};

// Scaled mapper: a raw value in [minRawVal, maxRawVal] becomes raw * factor + offset computed in
// TPrecision (float: one fused multiply-add); raw values outside the range pass unscaled.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal, typename TPrecision,
          bool>
class SomeIpStructMemberScaledSignal : public SomeIpStructMember<TStruct> {
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char or unsigned short)");
    static_assert(std::is_same_v<TPrecision, float> || std::is_same_v<TPrecision, signed char> ||
                      std::is_same_v<TPrecision, short> || std::is_same_v<TPrecision, int> ||
                      std::is_same_v<TPrecision, unsigned short> || std::is_same_v<TPrecision, unsigned int>,
                  "TPrecision must be float, signed char, short, int, unsigned short or unsigned int");
    static_assert(std::is_arithmetic_v<TMemberType> && !std::is_same_v<TMemberType, bool>,
                  "a scaled member is a number (float, double, int, unsigned int, unsigned char)");
    static_assert(!std::is_same_v<TPrecision, unsigned int> || std::is_same_v<TMemberType, unsigned int>,
                  "unsigned int precision fills an unsigned int member only");
    static_assert(minRawVal <= maxRawVal, "minRawVal must not exceed maxRawVal");
    static_assert(Sig < kNumRxSignals, "Sig must be a Com receive signal id (0..959)");
    static_assert(gateway::detail::RxReadsAs<TComSigType>(Sig), TSRO_MSG_SCALAR_TYPE);
    static_assert(gateway::detail::RxRawFits(Sig, minRawVal), TSRO_MSG_RAW_FITS("minRawVal"));
    static_assert(gateway::detail::RxRawFits(Sig, maxRawVal), TSRO_MSG_RAW_FITS("maxRawVal"));

public:
    SomeIpStructMemberScaledSignal(TPrecision factor, TPrecision offset);
    ~SomeIpStructMemberScaledSignal() override;
    PduIdType GetRxPdu() override;
    std::pair<bool, bool> WriteToStruct(TStruct& record, PduIdType pdu, ara::stdtypes::Boolean timeout) override;
    // The member value of one raw value (scaled inside the range, unscaled outside).
    TMemberType Convert(TComSigType raw) const;

private:
    TComSigType m_LastRaw{};
    TPrecision m_Offset;
    TPrecision m_Factor;
    bool m_Invalid{true};
};

#undef TSRO_MSG_SCALAR_TYPE
#undef TSRO_MSG_RAW_FITS

#include "gateway/detail/someip_struct_member_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_STRUCT_MEMBER_H

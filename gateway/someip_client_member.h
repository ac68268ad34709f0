// The transmit member writers: each writes one optional member of a generated data record into
// one Com transmit signal, or the signal's initial raw value when the member is absent, and
// keeps Com's result (0 on success) for its caller. Used by the Set-only fields of offered
// services and by the client fields of consumed services; the caller holds the stack mutex.
#ifndef TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H
#define TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <map>
#include "binding/optional.h"

#include "classic_stack/Com.h"
#include "core/pdu_receiver.h"
#include "gateway/com_signal_table.h"
#include "gateway/com_signal_write.h"

// Number of Com transmit signals; a writer's Sig must lie below it.
constexpr Com_SignalIdType kNumTxSignals = gateway::kNumTxSignals;

namespace gateway::detail {
// The writers' checks against the Com signal table. An id outside the table passes here: each
// writer's id check reports it.
template <typename TComSigType>
constexpr bool TxWritesAs(Com_SignalIdType sig) {
    return sig >= kNumTxSignals || HoldsComValue<TComSigType>(TxSignal(sig));
}
template <typename TComSigType>
constexpr bool TxWritesAsArray(Com_SignalIdType sig, std::size_t count) {
    return sig >= kNumTxSignals || HoldsComArray<TComSigType>(TxSignal(sig), count);
}
// A text writes as many bytes as Com copies for the signal.
constexpr bool TxWritesBytes(Com_SignalIdType sig, std::size_t count) {
    return sig >= kNumTxSignals || ComValueBytes(TxSignal(sig)) == count;
}
constexpr bool TxRawFits(Com_SignalIdType sig, std::uint64_t raw) {
    return sig >= kNumTxSignals || FitsWidth(TxSignal(sig), raw);
}
}  // namespace gateway::detail

#define TSRO_MSG_TX_SCALAR_TYPE                                                                     \
    "TComSigType must be the unsigned integer of transmit signal Sig's Com type in the Com matrix " \
    "(unsigned char for boolean and uint8, unsigned short for uint16, unsigned int for uint32); a " \
    "byte-array signal takes the array or string writer"
#define TSRO_MSG_TX_INIT_FITS                                                                        \
    "initValRaw must fit transmit signal Sig's width in the Com matrix (at most 2^width - 1): pass " \
    "a code the signal can carry, or correct the signal's width in the matrix"

// Abstract base of every transmit member writer of records of type TStruct.
template <typename TStruct>
class SomeIpClientMemberBase {
public:
    virtual ~SomeIpClientMemberBase() = default;
    virtual PduIdType GetTxPdu() = 0;
    // Writes the member of record (the initial raw value when it is absent).
    virtual void WriteToSignal(const TStruct& record) = 0;
    // Writes the initial raw value.
    virtual void setToInit() = 0;  // fixed text

    // Com's result of the last write (0 on success), for callers that answer for it.
    std::uint8_t LastComResult() const noexcept { return m_LastComResult.load(std::memory_order_relaxed); }

protected:
    void Send(Com_SignalIdType sig, const void* data) {
        m_LastComResult.store(gateway::SendSignal(sig, data), std::memory_order_relaxed);
    }

private:
    // Atomic: a Set request converts its records outside the stack mutex (its writes are kept
    // and made under it, PendingComWrites), so two requests may write it at once.
    std::atomic<std::uint8_t> m_LastComResult{0};
};

// Plain writer: member TMember, converted to the signal's Com type TComSigType (low bits kept,
// bool as 0/1, enumerations by value), into signal Sig. The last argument selects the form:
// false is the scalar form (this template, sigArraySize 1), true the array form below.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool>
class SomeIpClientMember : public SomeIpClientMemberBase<TStruct> {
    static_assert(sigArraySize == 1,
                  "the scalar form writes one value: pass sigArraySize 1, or true as last argument for an array");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char, unsigned short, unsigned int)");
    static_assert(std::is_integral_v<TMemberType> || std::is_enum_v<TMemberType>,
                  "the plain writer takes an integer, bool or enumeration member; use the scaled writer for floats");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");
    static_assert(gateway::detail::TxWritesAs<TComSigType>(Sig), TSRO_MSG_TX_SCALAR_TYPE);
    static_assert(gateway::detail::TxRawFits(Sig, initValRaw), TSRO_MSG_TX_INIT_FITS);

public:
    SomeIpClientMember() = default;
    ~SomeIpClientMember() override;
    PduIdType GetTxPdu() override;
    void WriteToSignal(const TStruct& record) override;
    void setToInit() override;

private:
    TComSigType m_InitValRaw{initValRaw};
};

// Array form: a std::vector<unsigned int> (unsigned range) or std::vector<int> (signed range)
// member into an array signal of sigArraySize elements of TComSigType, packed little endian. An
// element e in [minimum, maximum] is sent as (e - offset) / factor (32-bit difference, unsigned
// 32-bit division, low bits kept); other elements, the positions after a short vector and every
// element of an absent member carry initValRaw; elements past sigArraySize are dropped with a
// warning each.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
class SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, true>
    : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_same_v<TMemberType, std::vector<unsigned int>> ||
                      std::is_same_v<TMemberType, std::vector<int>>,
                  "the array form writes a std::vector<unsigned int> or std::vector<int> member");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the unsigned Com type of one array element (unsigned char or unsigned short)");
    static_assert(sigArraySize >= 1, "sigArraySize is the number of elements of the array signal");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");
    static_assert(gateway::detail::TxWritesAsArray<TComSigType>(Sig, sigArraySize),
                  "sigArraySize elements of TComSigType must make up transmit signal Sig's byte array in the Com "
                  "matrix (for example unsigned short and 192 for 384 bytes)");

public:
    using Element = typename TMemberType::value_type;

    SomeIpClientMember(std::uint32_t factor, Element offset, Element minimum, Element maximum);
    ~SomeIpClientMember() override;
    PduIdType GetTxPdu() override;
    void WriteToSignal(const TStruct& record) override;
    void setToInit() override;
    // The raw element that WriteToSignal sends for an element value.
    TComSigType Convert(Element value) const;

private:
    using Image = std::array<std::uint8_t, sizeof(TComSigType) * sigArraySize>;
    static void Put(Image& image, std::size_t index, TComSigType raw);

    std::uint32_t m_Factor;
    Element m_Offset;
    Element m_MinValue;
    Element m_MaxValue;
    TComSigType m_InitValRaw{initValRaw};
};

// Mapped writer: an enumeration member translated by its table; a value the table lacks, and an
// absent member, are sent as initValRaw.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
class SomeIpClientMemberMapped : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_enum_v<TMemberType>, "the mapped writer translates a generated enumeration member");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");
    static_assert(gateway::detail::TxWritesAs<TComSigType>(Sig), TSRO_MSG_TX_SCALAR_TYPE);
    static_assert(gateway::detail::TxRawFits(Sig, initValRaw), TSRO_MSG_TX_INIT_FITS);

public:
    using ValueMap = std::map<TMemberType, TComSigType>;

    // A null table translates nothing: every value is then sent as initValRaw.
    explicit SomeIpClientMemberMapped(std::unique_ptr<ValueMap> valueMap);
    ~SomeIpClientMemberMapped() override;
    PduIdType GetTxPdu() override;
    void WriteToSignal(const TStruct& record) override;
    void setToInit() override;

private:
    std::unique_ptr<ValueMap> m_ValueMap;
    TComSigType m_InitValRaw{initValRaw};
};

// Scaled writer: a member value v in [minimum, maximum] is sent as (v - offset) / factor (integer
// members: in the promoted type of TMemberType and TPrecision, truncated toward zero; float
// members: in single precision, rounded half away from zero); a value outside is sent unscaled.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
class SomeIpClientMemberScaled : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char, unsigned short, unsigned int)");
    static_assert(std::is_arithmetic_v<TMemberType> && !std::is_same_v<TMemberType, bool>,
                  "a scaled member is a number (int, unsigned int, float)");
    static_assert(std::is_floating_point_v<TMemberType> == std::is_floating_point_v<TPrecision>,
                  "TPrecision is float for a float member and an integer type for an integer member");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");
    static_assert(gateway::detail::TxWritesAs<TComSigType>(Sig), TSRO_MSG_TX_SCALAR_TYPE);

public:
    SomeIpClientMemberScaled(TPrecision factor, TPrecision offset, TMemberType minimum, TMemberType maximum,
                             TComSigType initValRaw);
    ~SomeIpClientMemberScaled() override;
    PduIdType GetTxPdu() override;
    void WriteToSignal(const TStruct& record) override;
    void setToInit() override;
    // The raw value that WriteToSignal sends for a member value.
    TComSigType Convert(TMemberType value) const;

private:
    TPrecision m_Factor;
    TPrecision m_Offset;
    TMemberType m_MinValue;
    TMemberType m_MaxValue;
    TComSigType m_InitValRaw;
};

// String writer: the text's bytes, unchanged, into an array signal of ArraySize elements (zero
// after the text; a longer text is cut after a warning). A secret member (see
// rk::com::cpp_binding::generated::is_secret_member) is logged by its byte count, not its bytes.
template <typename TStruct, typename TMemberType, rk::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
class SomeIpClientMemberString : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_same_v<TMemberType, std::string>, "the string writer takes a std::string member");
    static_assert(std::is_same_v<TComSigType, unsigned char>, "a character-array signal is written as unsigned char");
    static_assert(ArraySize >= 1, "ArraySize is the number of characters of the signal");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");
    static_assert(gateway::detail::TxWritesBytes(Sig, ArraySize),
                  "ArraySize must be the length in bytes of transmit signal Sig in the Com matrix");

public:
    SomeIpClientMemberString();
    ~SomeIpClientMemberString() override;
    PduIdType GetTxPdu() override;
    void WriteToSignal(const TStruct& record) override;
    void setToInit() override;

private:
    TComSigType m_InitValRaw{initValRaw};
    bool m_Secret;
};

// The writers of one record key: every write goes to each writer in list order. Takes no lock
// (the caller holds the stack mutex). Results: 0, or the first failing writer's Com result (the
// writers after it still write).
template <typename TStruct>
class SomeIpClientStruct {
public:
    using MemberList = std::unique_ptr<std::vector<std::unique_ptr<SomeIpClientMemberBase<TStruct>>>>;

    explicit SomeIpClientStruct(MemberList members);
    ~SomeIpClientStruct();
    SomeIpClientStruct(const SomeIpClientStruct&) = delete;
    SomeIpClientStruct& operator=(const SomeIpClientStruct&) = delete;

    std::uint8_t WriteToSignal(const TStruct& record) const;
    std::unordered_set<PduIdType> GetTxPdus() const;
    std::uint8_t setToInit() const;  // fixed text

private:
    MemberList m_Members;
};

#undef TSRO_MSG_TX_SCALAR_TYPE
#undef TSRO_MSG_TX_INIT_FITS

#include "gateway/detail/someip_client_member_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H

// The transmit member writers: each writes one optional member of a generated data record into
// one Com transmit signal, or the signal's initial raw value when the member is absent, and
// reports Com's result (0 on success). Used by the Set-only fields of offered services and by
// the client fields of consumed services; the caller holds the stack mutex.
#ifndef TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H
#define TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "binding/optional.h"
#include "classic_stack/Com.h"
#include "core/pdu_receiver.h"
#include "gateway/com_signal_write.h"

// Number of Com transmit signals; a writer's Sig must lie below it.
constexpr Com_SignalIdType kNumTxSignals = 108;

// Abstract base of every transmit member writer of records of type TStruct.
template <typename TStruct>
class SomeIpClientMemberBase {
public:
    virtual ~SomeIpClientMemberBase() = default;
    virtual PduIdType GetTxPdu() = 0;
    // Writes the member of record (the initial raw value when it is absent). Result: Com's.
    virtual std::uint8_t WriteToSignal(const TStruct& record) = 0;
    // Writes the initial raw value. Result: Com's.
    virtual std::uint8_t setToInit() = 0;
};

// Plain writer: member TMember, converted to the signal's Com type TComSigType (low bits kept,
// bool as 0/1, enumerations by value), into signal Sig. The last argument selects the form:
// false is the scalar form (sigArraySize 1).
template <typename TStruct, typename TMemberType, ox::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize, bool>
class SomeIpClientMember;

template <typename TStruct, typename TMemberType, ox::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw, unsigned short sigArraySize>
class SomeIpClientMember<TStruct, TMemberType, TMember, TComSigType, Sig, initValRaw, sigArraySize, false>
    : public SomeIpClientMemberBase<TStruct> {
    static_assert(sigArraySize == 1,
                  "the scalar form writes one value: pass sigArraySize 1, or true as last argument for an array");
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char, unsigned short, unsigned int)");
    static_assert(std::is_integral_v<TMemberType> || std::is_enum_v<TMemberType>,
                  "the plain writer takes an integer, bool or enumeration member; use the scaled writer for floats");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");

public:
    SomeIpClientMember() = default;
    ~SomeIpClientMember() override;
    PduIdType GetTxPdu() override;
    std::uint8_t WriteToSignal(const TStruct& record) override;
    std::uint8_t setToInit() override;

private:
    TComSigType m_InitValRaw{initValRaw};
};

// Scaled writer: a member value v in [minimum, maximum] is sent as (v - offset) / factor (integer
// members: in the promoted type of TMemberType and TPrecision, truncated toward zero; float
// members: in single precision, rounded half away from zero); a value outside is sent unscaled.
template <typename TStruct, typename TMemberType, ox::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
class SomeIpClientMemberScaled : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_integral_v<TComSigType> && std::is_unsigned_v<TComSigType>,
                  "TComSigType must be the signal's unsigned Com type (unsigned char, unsigned short, unsigned int)");
    static_assert(std::is_arithmetic_v<TMemberType> && !std::is_same_v<TMemberType, bool>,
                  "a scaled member is a number (int, unsigned int, float)");
    static_assert(std::is_floating_point_v<TMemberType> == std::is_floating_point_v<TPrecision>,
                  "TPrecision is float for a float member and an integer type for an integer member");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");

public:
    SomeIpClientMemberScaled(TPrecision factor, TPrecision offset, TMemberType minimum, TMemberType maximum,
                             TComSigType initValRaw);
    ~SomeIpClientMemberScaled() override;
    PduIdType GetTxPdu() override;
    std::uint8_t WriteToSignal(const TStruct& record) override;
    std::uint8_t setToInit() override;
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
template <typename TStruct, typename TMemberType, ox::com::optional<TMemberType> TStruct::*TMember,
          typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize, TComSigType initValRaw>
class SomeIpClientMemberString : public SomeIpClientMemberBase<TStruct> {
    static_assert(std::is_same_v<TMemberType, std::string>, "the string writer takes a std::string member");
    static_assert(std::is_same_v<TComSigType, unsigned char>, "a character-array signal is written as unsigned char");
    static_assert(ArraySize >= 1, "ArraySize is the number of characters of the signal");
    static_assert(Sig < kNumTxSignals, "Sig must be a Com transmit signal id (0..107)");

public:
    SomeIpClientMemberString();
    ~SomeIpClientMemberString() override;
    PduIdType GetTxPdu() override;
    std::uint8_t WriteToSignal(const TStruct& record) override;
    std::uint8_t setToInit() override;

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
    std::uint8_t setToInit() const;

private:
    MemberList m_Members;
};

#include "gateway/detail/someip_client_member_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_CLIENT_MEMBER_H

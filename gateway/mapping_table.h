// Shorthands for the construction functions, so that a service's mapping reads as a table: one
// line per mapped member, records and fields in braces (built in the order they are written).
#ifndef TSRO_GATEWAY_MAPPING_TABLE_H
#define TSRO_GATEWAY_MAPPING_TABLE_H

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gateway/someip_client.h"
#include "gateway/someip_client_member.h"
#include "gateway/someip_field.h"
#include "gateway/someip_server_field_with_com.h"
#include "gateway/someip_service.h"
#include "gateway/someip_struct_member.h"

namespace gateway::mapping {
namespace detail {

template <typename TMemberPtr>
struct MemberTraits {
    static_assert(sizeof(TMemberPtr) == 0,
                  "pass a pointer to an ox::com::optional member of a generated record, e.g. &Rec::value");
};
template <typename TStruct, typename TValue>
struct MemberTraits<ox::com::optional<TValue> TStruct::*> {
    using Record = TStruct;
    using Value = TValue;
};

template <typename TFieldPtr>
struct FieldTraits {
    static_assert(sizeof(TFieldPtr) == 0,
                  "pass a pointer to a field member of a generated skeleton, e.g. &Skel::notifications");
};
template <typename TServ, typename TFType>
struct FieldTraits<TFType TServ::*> {
    using Skeleton = TServ;
    using Field = TFType;
    using Record = typename TFType::FieldType::value_type;
};

}  // namespace detail

template <auto TMember>
using RecordOf = typename detail::MemberTraits<decltype(TMember)>::Record;
template <auto TMember>
using ValueOf = typename detail::MemberTraits<decltype(TMember)>::Value;
template <auto TMember>
using MemberPtr = std::unique_ptr<SomeIpStructMember<RecordOf<TMember>>>;

// The construction functions own each new mapper through its base pointer at once: make_unique
// would instantiate a unique_ptr of every mapper type, which the unoptimised sanitizer build
// emits as code, hundreds of times per service.

// A constant member (SomeIpFieldMemberStatic); the number becomes the member's type.
template <auto TMember>
MemberPtr<TMember> Const(std::uint32_t value) {
    return MemberPtr<TMember>(new SomeIpFieldMemberStatic<RecordOf<TMember>, ValueOf<TMember>, TMember>(
        static_cast<ValueOf<TMember>>(value)));
}

// A constant list member (SomeIpFieldMemberStatic on a std::vector); each record gets its own copy.
template <auto TMember>
MemberPtr<TMember> ConstList(std::initializer_list<std::uint32_t> values) {
    using List = ValueOf<TMember>;
    List list;
    list.reserve(values.size());
    for (std::uint32_t v : values) list.push_back(static_cast<typename List::value_type>(v));
    return MemberPtr<TMember>(new SomeIpFieldMemberStatic<RecordOf<TMember>, List, TMember>(std::move(list)));
}

// A plain signal member (scalar SomeIpFieldMemberSignal).
template <auto TMember, typename TComSigType, Com_SignalIdType Sig>
MemberPtr<TMember> Signal() {
    return MemberPtr<TMember>(
        new SomeIpFieldMemberSignal<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, 1, false>());
}

// An array signal member (array SomeIpFieldMemberSignal).
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, unsigned short ArraySize>
MemberPtr<TMember> ArraySignal(std::int32_t factor, std::int32_t offset, std::int32_t minimum, std::int32_t maximum) {
    return MemberPtr<TMember>(
        new SomeIpFieldMemberSignal<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, ArraySize, true>(
            factor, offset, minimum, maximum));
}

// A character-array signal member (SomeIpFieldMemberSignalString).
template <auto TMember, Com_SignalIdType Sig, unsigned short ArraySize>
MemberPtr<TMember> StringSignal() {
    return MemberPtr<TMember>(new SomeIpFieldMemberSignalString<RecordOf<TMember>, ValueOf<TMember>, TMember,
                                                                unsigned char, Sig, ArraySize>());
}

// A value-type member (SomeIpStructMemberValueType).
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          TComSigType initValRaw, TComSigType errValRaw>
MemberPtr<TMember> ValueType() {
    return MemberPtr<TMember>(new SomeIpStructMemberValueType<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType,
                                                              Sig, minRawVal, maxRawVal, initValRaw, errValRaw>());
}

// A scaled member (SomeIpStructMemberScaledSignal): raw * factor + offset inside the raw range.
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, TComSigType minRawVal, TComSigType maxRawVal,
          typename TPrecision, bool Flag = false>
MemberPtr<TMember> Scaled(TPrecision factor, TPrecision offset) {
    return MemberPtr<TMember>(
        new SomeIpStructMemberScaledSignal<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, minRawVal,
                                           maxRawVal, TPrecision, Flag>(factor, offset));
}

// One record position: its mappers in writing order, wrapped into a SomeIpFieldStruct.
template <typename TStruct>
class Record {
public:
    template <typename... TMembers>
    requires(std::is_convertible_v<TMembers, std::unique_ptr<SomeIpStructMember<TStruct>>>&&...)
        Record(TMembers&&... members) {  // NOLINT: implicit, so records read as brace lists
        auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpStructMember<TStruct>>>>();
        list->reserve(sizeof...(members));
        (list->push_back(std::forward<TMembers>(members)), ...);
        m_Struct = std::make_unique<SomeIpFieldStruct<TStruct>>(std::move(list));
    }
    std::unique_ptr<SomeIpFieldStruct<TStruct>> Take() { return std::move(m_Struct); }

private:
    std::unique_ptr<SomeIpFieldStruct<TStruct>> m_Struct;
};

// One field of skeleton member TFieldVec: its records in value order, as a ServiceFieldVec.
template <auto TFieldVec>
class Field {
    using Traits = detail::FieldTraits<decltype(TFieldVec)>;
    using Skeleton = typename Traits::Skeleton;
    using Struct = typename Traits::Record;
    using FieldVec = ServiceFieldVec<Skeleton, typename Traits::Field, TFieldVec, Struct>;

public:
    template <typename... TRecords>
    requires(std::is_same_v<std::remove_cvref_t<TRecords>, Record<Struct>>&&...)
        Field(TRecords&&... records) {  // NOLINT: implicit, so fields read as brace lists
        auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpFieldStruct<Struct>>>>();
        list->reserve(sizeof...(records));
        (list->push_back(records.Take()), ...);
        m_FieldVec = std::make_shared<FieldVec>(std::move(list));
    }
    operator std::shared_ptr<SomeipFieldVec<Skeleton>>() const { return m_FieldVec; }  // NOLINT: implicit by design

private:
    std::shared_ptr<FieldVec> m_FieldVec;
};

// ---- Set-only fields: transmit writers per record key ----

template <auto TMember>
using TxMemberPtr = std::unique_ptr<SomeIpClientMemberBase<RecordOf<TMember>>>;

// A plain transmit writer (scalar SomeIpClientMember) with the signal's initial raw value.
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
TxMemberPtr<TMember> TxSignal() {
    return TxMemberPtr<TMember>(
        new SomeIpClientMember<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, initValRaw, 1, false>());
}

// A scaled transmit writer (SomeIpClientMemberScaled): (value - offset) / factor inside the range.
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, typename TPrecision>
TxMemberPtr<TMember> TxScaled(TPrecision factor, TPrecision offset, ValueOf<TMember> minimum, ValueOf<TMember> maximum,
                              TComSigType initValRaw) {
    return TxMemberPtr<TMember>(
        new SomeIpClientMemberScaled<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, TPrecision>(
            factor, offset, minimum, maximum, initValRaw));
}

// An array transmit writer (array SomeIpClientMember) of 192 elements: (element - offset) /
// factor inside the range, initValRaw elsewhere.
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw,
          unsigned short sigArraySize = 192>
TxMemberPtr<TMember> TxArray(std::uint32_t factor, typename ValueOf<TMember>::value_type offset,
                             typename ValueOf<TMember>::value_type minimum,
                             typename ValueOf<TMember>::value_type maximum) {
    return TxMemberPtr<TMember>(
        new SomeIpClientMember<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, initValRaw, sigArraySize,
                               true>(factor, offset, minimum, maximum));
}

// A mapped transmit writer (SomeIpClientMemberMapped) from (enumeration number, raw value) pairs.
template <auto TMember, typename TComSigType, Com_SignalIdType Sig, TComSigType initValRaw>
TxMemberPtr<TMember> TxMapped(std::initializer_list<std::pair<std::uint32_t, TComSigType>> pairs) {
    using Writer = SomeIpClientMemberMapped<RecordOf<TMember>, ValueOf<TMember>, TMember, TComSigType, Sig, initValRaw>;
    auto table = std::make_unique<typename Writer::ValueMap>();
    for (const auto& [value, raw] : pairs) {
        table->emplace(static_cast<ValueOf<TMember>>(value), raw);
    }
    return TxMemberPtr<TMember>(new Writer(std::move(table)));
}

// A string transmit writer (SomeIpClientMemberString) into a character array of ArraySize.
template <auto TMember, Com_SignalIdType Sig, unsigned short ArraySize, unsigned char initValRaw = 0>
TxMemberPtr<TMember> TxString() {
    return TxMemberPtr<TMember>(new SomeIpClientMemberString<RecordOf<TMember>, ValueOf<TMember>, TMember,
                                                             unsigned char, Sig, ArraySize, initValRaw>());
}

// The writers of one record key, in writing order, wrapped into a SomeIpClientStruct.
template <typename TStruct>
class TxRecord {
public:
    template <typename... TWriters>
    requires(std::is_convertible_v<TWriters, std::unique_ptr<SomeIpClientMemberBase<TStruct>>>&&...)
        TxRecord(TWriters&&... writers) {  // NOLINT: implicit, so records read as brace lists
        auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpClientMemberBase<TStruct>>>>();
        list->reserve(sizeof...(writers));
        (list->push_back(std::forward<TWriters>(writers)), ...);
        m_Struct = std::make_unique<SomeIpClientStruct<TStruct>>(std::move(list));
    }
    std::unique_ptr<SomeIpClientStruct<TStruct>> Take() { return std::move(m_Struct); }

private:
    std::unique_ptr<SomeIpClientStruct<TStruct>> m_Struct;
};

// The Set-only field of skeleton member TFieldVec, keyed by record member TKeyMember: one Key line
// per key value, e.g. SetOnlyField<&Skel::offset, &Rec::elementId>().Key(1, {TxSignal<...>(), ...}).
template <auto TFieldVec, auto TKeyMember>
class SetOnlyField {
    using Traits = detail::FieldTraits<decltype(TFieldVec)>;
    using Skeleton = typename Traits::Skeleton;
    using Struct = typename Traits::Record;
    using KeyType = ValueOf<TKeyMember>;
    static_assert(std::is_same_v<RecordOf<TKeyMember>, Struct>,
                  "the key member must be a member of the field's record");
    using FieldVec = SomeIpServerFieldWithCom<Skeleton, typename Traits::Field, TFieldVec, Struct, KeyType, TKeyMember>;
    using Map = std::map<KeyType, std::unique_ptr<SomeIpClientStruct<Struct>>>;

public:
    SetOnlyField() : m_Map(std::make_unique<Map>()) {}

    SetOnlyField&& Key(KeyType key, TxRecord<Struct> record) && {
        (*m_Map)[key] = record.Take();
        return std::move(*this);
    }
    operator std::shared_ptr<SomeipFieldVec<Skeleton>>() && {  // NOLINT: implicit by design
        return std::make_shared<FieldVec>(std::move(m_Map));
    }

private:
    std::unique_ptr<Map> m_Map;
};

// ---- consumed services: client fields, Set fields, the client ----

// The client field of proxy member TField keyed by record member TKeyMember: one Key line per key
// value, e.g. ClientField<&Proxy::tariffs, &Rec::elementId>().Key(1, {TxSignal<...>(), ...}).
template <auto TField, auto TKeyMember>
class ClientField {
    using Traits = detail::FieldTraits<decltype(TField)>;
    using Proxy = typename Traits::Skeleton;
    using Struct = typename Traits::Record;
    using KeyType = ValueOf<TKeyMember>;
    static_assert(std::is_same_v<RecordOf<TKeyMember>, Struct>,
                  "the key member must be a member of the field's record");
    using Sut = SomeIpClientField<Proxy, typename Traits::Field, TField, Struct, KeyType, TKeyMember>;
    using Map = std::map<KeyType, std::unique_ptr<SomeIpClientStruct<Struct>>>;

public:
    ClientField() : m_Map(std::make_unique<Map>()) {}

    // The key by its number (enumeration keys included).
    ClientField&& Key(std::uint32_t key, TxRecord<Struct> record) && {
        (*m_Map)[static_cast<KeyType>(key)] = record.Take();
        return std::move(*this);
    }
    operator std::unique_ptr<SomeIpClientFieldBase<Proxy>>() && {  // NOLINT: implicit by design
        return std::make_unique<Sut>(std::move(m_Map));
    }

private:
    std::unique_ptr<Map> m_Map;
};

// The Set field of proxy member TField: its records in value order, as a SomeIpProxyField.
template <auto TField>
class SetField {
    using Traits = detail::FieldTraits<decltype(TField)>;
    using Proxy = typename Traits::Skeleton;
    using Struct = typename Traits::Record;

public:
    template <typename... TRecords>
    requires(std::is_same_v<std::remove_cvref_t<TRecords>, Record<Struct>>&&...)
        SetField(TRecords&&... records) {  // NOLINT: implicit, so fields read as brace lists
        auto list = std::make_unique<std::vector<std::unique_ptr<SomeIpFieldStruct<Struct>>>>();
        list->reserve(sizeof...(records));
        (list->push_back(records.Take()), ...);
        m_Field = std::make_shared<SomeIpProxyField<Proxy, typename Traits::Field, TField, Struct>>(std::move(list));
    }
    operator std::shared_ptr<SomeipFieldVec<Proxy>>() const { return m_Field; }  // NOLINT: implicit by design

private:
    std::shared_ptr<SomeipFieldVec<Proxy>> m_Field;
};

// The client object from its Set fields and client fields (either may be none).
template <typename TProxy, typename... TFields>
std::shared_ptr<SomeIpClient<TProxy>> MakeClient(typename SomeIpClient<TProxy>::SetFieldList setFields,
                                                 TFields&&... fields) {
    typename SomeIpClient<TProxy>::SomeIpFieldToSignalList list;
    list.reserve(sizeof...(fields));
    (list.push_back(std::unique_ptr<SomeIpClientFieldBase<TProxy>>(std::forward<TFields>(fields))), ...);
    return std::make_shared<SomeIpClient<TProxy>>(setFields, std::move(list));
}

// The service object from its instance name and fields.
template <typename TServ>
std::shared_ptr<SomeIpService<TServ>> MakeService(const std::string& name,
                                                  typename SomeIpService<TServ>::FieldList fields) {
    return std::make_shared<SomeIpService<TServ>>(name, fields);
}

}  // namespace gateway::mapping

#endif  // TSRO_GATEWAY_MAPPING_TABLE_H

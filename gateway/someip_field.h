// Field vectors and field structs: a field vector rebuilds one field's value (a vector of
// records) from its field structs, each struct one record from its member mappers.
#ifndef TSRO_GATEWAY_SOMEIP_FIELD_H
#define TSRO_GATEWAY_SOMEIP_FIELD_H

#include <memory>
#include <unordered_set>
#include <vector>

#include "ara/stdtypes/std_types.h"
#include "classic_stack/ComStack_Types.h"
#include "core/pdu_receiver.h"
#include "gateway/someip_struct_member.h"

// One record position of a field: builds the record from its mappers in list order; the record
// belongs to the value while at least one mapper reports valid.
template <typename TStruct>
class SomeIpFieldStruct {
public:
    using MemberList = std::unique_ptr<std::vector<std::unique_ptr<SomeIpStructMember<TStruct>>>>;

    explicit SomeIpFieldStruct(std::unique_ptr<std::vector<std::unique_ptr<SomeIpStructMember<TStruct>>>> members);
    ~SomeIpFieldStruct();
    SomeIpFieldStruct(const SomeIpFieldStruct&) = delete;
    SomeIpFieldStruct& operator=(const SomeIpFieldStruct&) = delete;

    std::unordered_set<PduIdType> GetRxPdus();
    // Appends the record to value unless all its mappers report invalid; result: changed.
    bool UpdateFieldStruct(std::vector<TStruct>& value, PduIdType pdu, bool timeout) const;

private:
    MemberList m_Members;
};

// The build and store code that every field vector shares: the value from all structs in list
// order, and the value kept while it cannot be delivered.
template <typename TStruct>
class FieldValueBuilder {
public:
    using StructList = std::unique_ptr<std::vector<std::unique_ptr<SomeIpFieldStruct<TStruct>>>>;

    explicit FieldValueBuilder(StructList structs) : m_Structs(std::move(structs)) {}

    bool HasStructs() const { return m_Structs && !m_Structs->empty(); }
    // Appends every record that has a valid member; result: whether any struct reported a change.
    bool Build(std::vector<TStruct>& value, PduIdType pdu, bool timeout) const;
    // Builds the value anew into Built(), whose storage is kept from one build to the next;
    // result: whether any struct reported a change.
    bool Rebuild(PduIdType pdu, bool timeout);
    std::vector<TStruct>& Built() { return m_Built; }
    std::unordered_set<PduIdType> GetRxPdus() const;
    // Rebuilds the value and, when it changed, keeps it in place of the stored one; result: kept.
    bool Store(PduIdType pdu, bool timeout);
    std::vector<TStruct>& Stored() { return m_Stored; }

private:
    StructList m_Structs;
    std::vector<TStruct> m_Built;  // scratch of Rebuild and Store, used under the stack mutex as all receiver work
    std::vector<TStruct> m_Stored;
};

// The flags of UpdateFieldVec and storeUpdateFieldVec by name (the parameters stay bool: their
// type is part of the logged signatures).
namespace gateway::field_flags {
// First flag: the field's first value, the empty vector; a Set field sends or keeps its value even
// when it did not change.
inline constexpr bool kClear = true;
// First flag: the rebuilt value is published, sent or kept only when it changed.
inline constexpr bool kWhenChanged = false;
// Second flag: a reception, or a call for no PDU.
inline constexpr bool kNoTimeout = false;
}  // namespace gateway::field_flags

// Common base of every field updater; TOwner is the generated skeleton (service side) or proxy
// (client side) class that holds the field.
template <typename TOwner>
class SomeipFieldVec {
public:
    virtual ~SomeipFieldVec() = default;
    virtual void UpdateFieldVec(TOwner& owner, PduIdType pdu, bool clear, bool timeout) = 0;
    virtual std::unordered_set<PduIdType> GetRxPdus() = 0;
    // Computes the update like UpdateFieldVec but keeps it for UpdateWithStoredFieldVec.
    // fixed text
    virtual void storeUpdateFieldVec(PduIdType pdu, ara::stdtypes::Boolean clear, ara::stdtypes::Boolean timeout) = 0;
    virtual void UpdateWithStoredFieldVec(TOwner& owner) = 0;
};

// The skeleton-side field vector of field TFieldVec (a TFType member of TServ) with records
// TStruct; publishes the rebuilt value only when some mapper reported a change.
template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
class ServiceFieldVec : public SomeipFieldVec<TServ> {
    static_assert(std::is_same_v<typename TFType::FieldType, std::vector<TStruct>>,
                  "TStruct must be the record type of the field: the field's value is std::vector<TStruct>");

public:
    using StructList = std::unique_ptr<std::vector<std::unique_ptr<SomeIpFieldStruct<TStruct>>>>;

    explicit ServiceFieldVec(std::unique_ptr<std::vector<std::unique_ptr<SomeIpFieldStruct<TStruct>>>> structs);
    ~ServiceFieldVec() override;
    ServiceFieldVec(const ServiceFieldVec&) = delete;
    ServiceFieldVec& operator=(const ServiceFieldVec&) = delete;

    void UpdateFieldVec(TServ& serv, PduIdType pdu, bool clear, bool timeout) override;
    std::unordered_set<PduIdType> GetRxPdus() override;
    void storeUpdateFieldVec(PduIdType pdu, ara::stdtypes::Boolean clear, ara::stdtypes::Boolean timeout) override;
    void UpdateWithStoredFieldVec(TServ& serv) override;

private:
    FieldValueBuilder<TStruct> m_Builder;
};

#include "gateway/detail/someip_field_impl.h"

#endif  // TSRO_GATEWAY_SOMEIP_FIELD_H

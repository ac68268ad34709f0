// Bodies of the field structs and field vectors (included at the end of gateway/someip_field.h).
#ifndef TSRO_GATEWAY_DETAIL_SOMEIP_FIELD_IMPL_H
#define TSRO_GATEWAY_DETAIL_SOMEIP_FIELD_IMPL_H

// ---- SomeIpFieldStruct ----

// The parameter is spelled out, not MemberList: the constructor's log line prints the spelling of
// this definition.
template <typename TStruct>
SomeIpFieldStruct<TStruct>::SomeIpFieldStruct(
    std::unique_ptr<std::vector<std::unique_ptr<SomeIpStructMember<TStruct>>>> members)
    : m_Members(std::move(members)) {
    // A null list is logged but does not stop construction. GetRxPdus and UpdateFieldStruct test
    // m_Members again and then report no PDU and no change.
    if (!m_Members) {
        PduReceiver::m_Logger->LogError() << __PRETTY_FUNCTION__ << " members == nullptr";
    }
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TStruct>
SomeIpFieldStruct<TStruct>::~SomeIpFieldStruct() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

// Collects the receive PDUs of the non-null members. Several signals of one PDU leave one entry
// because the result is a set. FieldValueBuilder merges these sets, and SomeIpService builds its
// PDU index from the merged result.
template <typename TStruct>
std::unordered_set<PduIdType> SomeIpFieldStruct<TStruct>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    std::unordered_set<PduIdType> pdus;
    if (m_Members) {
        for (const auto& member : *m_Members) {
            if (member) {
                pdus.insert(member->GetRxPdu());
            }
        }
    }
    return pdus;
}

// Builds one record from all members and appends it to value. The method is const, yet
// WriteToStruct advances the raw value and validity kept in the signal mappers, so a change is
// reported to the call that first sees it and not again to the next one.
template <typename TStruct>
bool SomeIpFieldStruct<TStruct>::UpdateFieldStruct(std::vector<TStruct>& value, PduIdType pdu, bool timeout) const {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    if (!m_Members || m_Members->empty()) {
        return false;
    }
    TStruct record{};
    bool changed = false;
    bool allInvalid = true;
    for (const auto& member : *m_Members) {
        if (!member) {
            continue;
        }
        const auto [memberChanged, memberInvalid] = member->WriteToStruct(record, pdu, timeout);
        // The flags are combined after the call and never decide whether it is made: each member
        // has to write its own part of the record, even when an earlier one has already reported a
        // change.
        changed = changed || memberChanged;
        allInvalid = allInvalid && memberInvalid;
    }
    // One valid member is enough to keep the record. With three signal members on three PDUs and
    // two of them timed out, the record goes out with those two unset. When the third times out
    // too, the record is dropped but changed is still true, so the shorter vector replaces the old
    // one.
    if (!allInvalid) {
        value.push_back(std::move(record));
    }
    return changed;
}

// ---- FieldValueBuilder ----

template <typename TStruct>
bool FieldValueBuilder<TStruct>::Build(std::vector<TStruct>& value, PduIdType pdu, bool timeout) const {
    bool changed = false;
    if (!m_Structs) {
        return false;
    }
    for (const auto& fieldStruct : *m_Structs) {
        if (fieldStruct) {
            // The call stands to the left of the ||. The other way round, the first change would
            // short-circuit the remaining structs and their records would be missing from value.
            changed = fieldStruct->UpdateFieldStruct(value, pdu, timeout) || changed;
        }
    }
    return changed;
}

template <typename TStruct>
bool FieldValueBuilder<TStruct>::Rebuild(PduIdType pdu, bool timeout) {
    // Build only appends, so the previous round's records must go first; otherwise two structs
    // would give four records on the second round. Clearing keeps the vector's capacity for the
    // new build.
    m_Built.clear();
    return Build(m_Built, pdu, timeout);
}

template <typename TStruct>
std::unordered_set<PduIdType> FieldValueBuilder<TStruct>::GetRxPdus() const {
    std::unordered_set<PduIdType> pdus;
    if (m_Structs) {
        for (const auto& fieldStruct : *m_Structs) {
            if (fieldStruct) {
                pdus.merge(fieldStruct->GetRxPdus());
            }
        }
    }
    return pdus;
}

template <typename TStruct>
bool FieldValueBuilder<TStruct>::Store(PduIdType pdu, bool timeout) {
    // Without a change m_Stored keeps the vector of an earlier round, and the fresh build in
    // m_Built is discarded by the next Rebuild.
    if (!Rebuild(pdu, timeout)) {
        return false;
    }
    // The swap leaves the replaced vector in m_Built, where its storage serves the next Rebuild.
    m_Stored.swap(m_Built);
    return true;
}

// ---- ServiceFieldVec ----

// Spelled out for the log line, as SomeIpFieldStruct's.
template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::ServiceFieldVec(
    std::unique_ptr<std::vector<std::unique_ptr<SomeIpFieldStruct<TStruct>>>> structs)
    : m_Builder(std::move(structs)) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
}

template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::~ServiceFieldVec() {
    PduReceiver::m_Logger->LogInfo() << __PRETTY_FUNCTION__;
}

template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
void ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::UpdateFieldVec(TServ& serv, PduIdType pdu, bool clear,
                                                                        bool timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    // A clear publishes an empty vector without reading a signal; the mappers keep their last raw
    // values and validity.
    if (clear) {
        (serv.*TFieldVec).Update(std::vector<TStruct>{});
        return;
    }
    if (!m_Builder.HasStructs()) {
        return;
    }
    // The field takes the value and hands back its previous one: its records go at once, its
    // storage serves the next build.
    if (m_Builder.Rebuild(pdu, timeout)) {
        (serv.*TFieldVec).Update(std::move(m_Builder.Built()));
        m_Builder.Built().clear();
    }
}

template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
std::unordered_set<PduIdType> ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::GetRxPdus() {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    return m_Builder.GetRxPdus();
}

template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
void ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::storeUpdateFieldVec(PduIdType pdu,
                                                                             ara::stdtypes::Boolean clear,
                                                                             ara::stdtypes::Boolean timeout) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    if (clear) {
        m_Builder.Stored().clear();
    } else if (!m_Builder.HasStructs() || !m_Builder.Store(pdu, timeout)) {
        // Nothing new was stored, so an update stored earlier and not yet published stays pending.
        return;
    }
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__ << "storing update vector";
}

template <typename TServ, typename TFType, TFType TServ::*TFieldVec, typename TStruct>
void ServiceFieldVec<TServ, TFType, TFieldVec, TStruct>::UpdateWithStoredFieldVec(TServ& serv) {
    PduReceiver::m_Logger->LogDebug() << __PRETTY_FUNCTION__;
    auto& stored = m_Builder.Stored();
    // With nothing pending the field keeps its value, so a second call without a new store in
    // between publishes nothing.
    if (!stored.empty()) {
        (serv.*TFieldVec).Update(std::move(stored));
        // What the move leaves in stored is not guaranteed to be empty. The clear makes the
        // emptiness test above hold for the next call.
        stored.clear();
    }
}

#endif  // TSRO_GATEWAY_DETAIL_SOMEIP_FIELD_IMPL_H

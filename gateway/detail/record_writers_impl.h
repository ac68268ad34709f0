// Bodies of the record-to-writers rule (included at the end of gateway/record_writers.h).
#ifndef TSRO_GATEWAY_DETAIL_RECORD_WRITERS_IMPL_H
#define TSRO_GATEWAY_DETAIL_RECORD_WRITERS_IMPL_H

#include <utility>

#include "core/pdu_receiver.h"

namespace gateway {

// Routes each received record to the writer group registered under its key and writes the record's
// signals through it; an empty list runs the caller's fallback instead. A record without a key or
// a group is logged and skipped, so the records after it still go out. The keyed flag is set
// before the group lookup, so an unmapped key counts as keyed but not as written. The reset over
// the same groups also reports just the first nonzero result.
template <auto TKeyMember, typename TStruct, typename TKey, typename TInitialValues>
RecordWrites WriteRecords(const char* signature, const KeyedWriters<TStruct, TKey>* writers,
                          const std::vector<TStruct>& value, TInitialValues&& initialValues) {
    RecordWrites done;
    if (value.empty()) {
        done.comResult = std::forward<TInitialValues>(initialValues)();
        return done;
    }
    for (const TStruct& record : value) {
        const auto& key = record.*TKeyMember;
        if (!key.has_value()) {
            PduReceiver::m_Logger->LogError() << signature << "Key property not set";
            continue;
        }
        done.keyed = true;
        const SomeIpClientStruct<TStruct>* group = nullptr;
        if (writers != nullptr) {
            const auto found = writers->find(*key);
            group = found == writers->end() ? nullptr : found->second.get();
        }
        if (group == nullptr) {
            PduReceiver::m_Logger->LogError() << signature << "No COM signals mapped to key property";
            continue;
        }
        // A write that fails still counts in written; the failure shows only in comResult.
        detail::KeepFirstFailure(done.comResult, group->WriteToSignal(record));
        ++done.written;
    }
    return done;
}

template <typename TStruct, typename TKey>
std::uint8_t WriteInitialValues(const KeyedWriters<TStruct, TKey>* writers) {
    std::uint8_t result = 0;
    if (writers != nullptr) {
        for (const auto& [key, group] : *writers) {
            if (group) {
                detail::KeepFirstFailure(result, group->setToInit());
            }
        }
    }
    return result;
}

}  // namespace gateway

#endif  // TSRO_GATEWAY_DETAIL_RECORD_WRITERS_IMPL_H

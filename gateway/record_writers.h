// The rule that the Set-only fields of offered services and the client fields of consumed
// services share: each record of a field value goes to the writers of its key, and a handler call
// that wrote records is counted and timed.
#ifndef TSRO_GATEWAY_RECORD_WRITERS_H
#define TSRO_GATEWAY_RECORD_WRITERS_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "binding/optional.h"
#include "gateway/someip_client_member.h"
#include "monitoring/monitoring_framework.h"
#include "monitoring/someip_monitor.h"

namespace gateway {

// The writers of a field's records by key (an enumeration or an integer); a key may have none.
template <typename TStruct, typename TKey>
using KeyedWriters = std::map<TKey, std::unique_ptr<SomeIpClientStruct<TStruct>>>;

// What WriteRecords did.
struct RecordWrites {
    std::uint64_t written{0};   // records that reached the writers of their key
    std::uint8_t comResult{0};  // 0, or Com's first failing result
    bool keyed{false};          // some record carried its key
};

// Each record of `value` to the writers of its key, member TKeyMember. An empty value calls
// `initialValues()` instead (it writes every key's initial values and returns a Com result). A
// record without its key, or whose key has no writers, is logged at error level after
// `signature` and skipped. Takes no lock: the caller holds the stack mutex, or keeps the writes
// to make them under it (RecordComWrites).
template <auto TKeyMember, typename TStruct, typename TKey, typename TInitialValues>
RecordWrites WriteRecords(const char* signature, const KeyedWriters<TStruct, TKey>* writers,
                          const std::vector<TStruct>& value, TInitialValues&& initialValues);

// Every key's writers write their initial values (nothing without writers). Result: 0, or Com's
// first failing result. The caller holds the stack mutex, or keeps the writes.
template <typename TStruct, typename TKey>
std::uint8_t WriteInitialValues(const KeyedWriters<TStruct, TKey>* writers);

// The end of a handler call that began at `start`: the call and its written records counted on the
// field's monitor, the call's time reported in whole milliseconds.
void ReportRecordCall(SomeipMonitoring_services::SomeipMonitor& monitor,
                      monitoring_framework::MonitoringFramework& monitoring, std::uint64_t written,
                      std::chrono::steady_clock::time_point start);

}  // namespace gateway

#include "gateway/detail/record_writers_impl.h"

#endif  // TSRO_GATEWAY_RECORD_WRITERS_H

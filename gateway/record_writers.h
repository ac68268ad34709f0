// The rule that the Set-only fields of offered services and the client fields of consumed
// services share: each record of a field value goes to the writers of its key, and a handler call
// that wrote records is counted and timed.
#ifndef TSRO_GATEWAY_RECORD_WRITERS_H
#define TSRO_GATEWAY_RECORD_WRITERS_H

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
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

// The records of a value that reach writers, each with the writers of its key, in value order.
template <typename TStruct>
struct RecordPlan {
    std::vector<std::pair<const SomeIpClientStruct<TStruct>*, const TStruct*>> writes;
    bool keyed{false};  // some record carried its key
};

// Looks up each record of `value` by its key, member TKeyMember. A record without its key, or
// whose key has no writers, is logged at error level after `signature` and left out. Needs no
// lock, so that a caller can log before it takes the stack mutex. `value` outlives the plan.
template <auto TKeyMember, typename TStruct, typename TKey>
RecordPlan<TStruct> PlanRecords(const char* signature, const KeyedWriters<TStruct, TKey>* writers,
                                const std::vector<TStruct>& value);

// The planned records to their writers, in order. The caller holds the stack mutex.
template <typename TStruct>
RecordWrites WritePlanned(const RecordPlan<TStruct>& plan);

// Each record of `value` to the writers of its key (PlanRecords, then WritePlanned). An empty
// value calls `initialValues()` instead (it writes every key's initial values and returns a Com
// result). Takes no lock: the caller holds the stack mutex.
template <auto TKeyMember, typename TStruct, typename TKey, typename TInitialValues>
RecordWrites WriteRecords(const char* signature, const KeyedWriters<TStruct, TKey>* writers,
                          const std::vector<TStruct>& value, TInitialValues&& initialValues);

// Every key's writers write their initial values (nothing without writers). Result: 0, or Com's
// first failing result. The caller holds the stack mutex.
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

// The TimemasterSynch SOME/IP service: three fields from the signals of Rx I-PDU 67 and three
// Set-only fields written into Tx I-PDUs 4 and 11.
#ifndef TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H

#include <memory>

#include "gateway/mapping_table.h"
#include "gateway/someip_service.h"
#include "gateway/someip_struct_member.h"
#include "interfaces/timemastersynch/timemastersynch_skeleton.h"

// A challenge of only '0' characters is no challenge: the record then goes without it. Beside the
// record, so that every user of the string mapper on it sees the same rule.
template <>
inline constexpr bool
    kAllZeroCharsMeanNoText<&nkt::services::timemastersynch::datatypes::DT_atRequest_struct::challenge> = true;

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServTimemasterSynch registers it.
std::shared_ptr<SomeIpService<nkt::services::timemastersynch::skeleton::TimemasterSynchSkeleton>> MakeTimemasterSynch();

// The transmit writers of a nextDstChange record (Tx I-PDU 4, bytes 8..15), as the service builds
// them; the benchmark measures their stack-mutex hold.
gateway::mapping::TxRecord<nkt::services::timemastersynch::datatypes::DT_nextDstChange_struct> NextDstChangeWriters();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H

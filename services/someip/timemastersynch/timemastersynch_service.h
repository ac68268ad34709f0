// What the TimemasterSynch SOME/IP service shares beyond its builder (someip_services.h): the
// challenge's text rule and the nextDstChange writers. Its three fields come from the signals of
// Rx I-PDU 67; its three Set-only fields write Tx I-PDUs 4 and 11.
#ifndef TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H

#include <memory>

#include "gateway/mapping_table.h"
#include "gateway/someip_service.h"
#include "gateway/someip_struct_member.h"
#include "interfaces/timemastersynch/timemastersynch_skeleton.h"
#include "services/someip/someip_services.h"

// A challenge of only '0' characters is no challenge: the record then goes without it. Beside the
// record, so that every user of the string mapper on it sees the same rule.
template <>
inline constexpr bool
    kAllZeroCharsMeanNoText<&nkt::services::timemastersynch::datatypes::DT_atRequest_struct::challenge> = true;

namespace someip_services {

// The transmit writers of a nextDstChange record (Tx I-PDU 4, bytes 8..15), as the service builds
// them; the benchmark measures their stack-mutex hold.
gateway::mapping::TxRecord<nkt::services::timemastersynch::datatypes::DT_nextDstChange_struct> NextDstChangeWriters();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TIMEMASTERSYNCH_TIMEMASTERSYNCH_SERVICE_H

// The start-up roster of the process: which services it builds, in their fixed order. Compiled
// only into the gateway executable, so that core/ links none of the services above it.
#ifndef TSRO_CORE_SERVICE_ROSTER_H
#define TSRO_CORE_SERVICE_ROSTER_H

#include "core/signal_to_service_map.h"

namespace service_roster {

// The SOME/IP services, and the one client built among them, before "All SOME/IP services offered".
void ConstructSomeIpServices(SignalToServiceMap& map);
// The other SOME/IP clients, before "All SOME/IP services and clients are offered".
void ConstructSomeIpClients(SignalToServiceMap& map);
// The REST services, which main builds after the map.
void ConstructTekaServices(SignalToServiceMap& map);

inline constexpr SomeIpRoster kSomeIp{&ConstructSomeIpServices, &ConstructSomeIpClients};

}  // namespace service_roster

#endif  // TSRO_CORE_SERVICE_ROSTER_H

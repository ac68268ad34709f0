// The LaneMarkings SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_LANEMARKINGS_LANEMARKINGS_SERVICE_H
#define TSRO_SERVICES_SOMEIP_LANEMARKINGS_LANEMARKINGS_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/lanemarkings/lanemarkings_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServLaneMarkings registers it.
std::shared_ptr<SomeIpService<nkt::services::lanemarkings::skeleton::LaneMarkingsSkeleton>> MakeLaneMarkings();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_LANEMARKINGS_LANEMARKINGS_SERVICE_H

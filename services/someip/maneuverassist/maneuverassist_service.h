// The ManeuverAssist SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_MANEUVERASSIST_MANEUVERASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_MANEUVERASSIST_MANEUVERASSIST_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/maneuverassist/maneuverassist_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServManeuverAssist registers it.
std::shared_ptr<SomeIpService<nkt::services::maneuverassist::skeleton::ManeuverAssistSkeleton>> MakeManeuverAssist();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_MANEUVERASSIST_MANEUVERASSIST_SERVICE_H

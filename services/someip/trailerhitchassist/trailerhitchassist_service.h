// The TrailerHitchAssist SOME/IP service: its mapping from Com signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_TRAILERHITCHASSIST_TRAILERHITCHASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TRAILERHITCHASSIST_TRAILERHITCHASSIST_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/trailerhitchassist/trailerhitchassist_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServTrailerHitchAssist registers it.
std::shared_ptr<SomeIpService<nkt::services::trailerhitchassist::skeleton::TrailerHitchAssistSkeleton>>
MakeTrailerHitchAssist();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TRAILERHITCHASSIST_TRAILERHITCHASSIST_SERVICE_H

// The RearRadarSystem SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_REARRADARSYSTEM_REARRADARSYSTEM_SERVICE_H
#define TSRO_SERVICES_SOMEIP_REARRADARSYSTEM_REARRADARSYSTEM_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/rearradarsystem/rearradarsystem_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServRearRadarSystem registers it.
std::shared_ptr<SomeIpService<nkt::services::rearradarsystem::skeleton::RearRadarSystemSkeleton>> MakeRearRadarSystem();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_REARRADARSYSTEM_REARRADARSYSTEM_SERVICE_H

// The EmergencyCall SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_EMERGENCYCALL_EMERGENCYCALL_SERVICE_H
#define TSRO_SERVICES_SOMEIP_EMERGENCYCALL_EMERGENCYCALL_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/emergencycall/emergencycall_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServEmergencyCall registers it.
std::shared_ptr<SomeIpService<nkt::services::emergencycall::skeleton::EmergencyCallSkeleton>> MakeEmergencyCall();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_EMERGENCYCALL_EMERGENCYCALL_SERVICE_H

// The ParkAssist SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_PARKASSIST_PARKASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_PARKASSIST_PARKASSIST_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/parkassist/parkassist_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServParkAssist registers it.
std::shared_ptr<SomeIpService<nkt::services::parkassist::skeleton::ParkAssistSkeleton>> MakeParkAssist();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_PARKASSIST_PARKASSIST_SERVICE_H

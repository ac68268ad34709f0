// The DriverDisplay SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_DRIVERDISPLAY_DRIVERDISPLAY_SERVICE_H
#define TSRO_SERVICES_SOMEIP_DRIVERDISPLAY_DRIVERDISPLAY_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/driverdisplay/driverdisplay_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServDriverDisplay registers it.
std::shared_ptr<SomeIpService<nkt::services::driverdisplay::skeleton::DriverDisplaySkeleton>> MakeDriverDisplay();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_DRIVERDISPLAY_DRIVERDISPLAY_SERVICE_H

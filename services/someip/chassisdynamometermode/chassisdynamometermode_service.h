// The ChassisDynamometerMode SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_CHASSISDYNAMOMETERMODE_CHASSISDYNAMOMETERMODE_SERVICE_H
#define TSRO_SERVICES_SOMEIP_CHASSISDYNAMOMETERMODE_CHASSISDYNAMOMETERMODE_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/chassisdynamometermode/chassisdynamometermode_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServChassisDynamometerMode registers it.
std::shared_ptr<SomeIpService<nkt::services::chassisdynamometermode::skeleton::ChassisDynamometerModeSkeleton>>
MakeChassisDynamometerMode();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_CHASSISDYNAMOMETERMODE_CHASSISDYNAMOMETERMODE_SERVICE_H

// The AuthenticTime SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_AUTHENTICTIME_AUTHENTICTIME_SERVICE_H
#define TSRO_SERVICES_SOMEIP_AUTHENTICTIME_AUTHENTICTIME_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/authentictime/authentictime_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServAuthenticTime registers it.
std::shared_ptr<SomeIpService<nkt::services::authentictime::skeleton::AuthenticTimeSkeleton>> MakeAuthenticTime();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_AUTHENTICTIME_AUTHENTICTIME_SERVICE_H

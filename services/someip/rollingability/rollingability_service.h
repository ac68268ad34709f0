// The RollingAbility SOME/IP service: its mapping from Com signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_ROLLINGABILITY_ROLLINGABILITY_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ROLLINGABILITY_ROLLINGABILITY_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/rollingability/rollingability_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServRollingAbility registers it.
std::shared_ptr<SomeIpService<nkt::services::rollingability::skeleton::RollingAbilitySkeleton>> MakeRollingAbility();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ROLLINGABILITY_ROLLINGABILITY_SERVICE_H

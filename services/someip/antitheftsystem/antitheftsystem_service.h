// The AntiTheftSystem SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_ANTITHEFTSYSTEM_ANTITHEFTSYSTEM_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ANTITHEFTSYSTEM_ANTITHEFTSYSTEM_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/antitheftsystem/antitheftsystem_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServAntiTheftSystem registers it.
std::shared_ptr<SomeIpService<nkt::services::antitheftsystem::skeleton::AntiTheftSystemSkeleton>> MakeAntiTheftSystem();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ANTITHEFTSYSTEM_ANTITHEFTSYSTEM_SERVICE_H

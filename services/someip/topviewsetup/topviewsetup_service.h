// The TopviewSetup SOME/IP service: its mapping from Com signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_TOPVIEWSETUP_TOPVIEWSETUP_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TOPVIEWSETUP_TOPVIEWSETUP_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/topviewsetup/topviewsetup_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServTopviewSetup registers it.
std::shared_ptr<SomeIpService<nkt::services::topviewsetup::skeleton::TopviewSetupSkeleton>> MakeTopviewSetup();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TOPVIEWSETUP_TOPVIEWSETUP_SERVICE_H

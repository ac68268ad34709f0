// The SideAssist SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_SIDEASSIST_SIDEASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_SIDEASSIST_SIDEASSIST_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/sideassist/sideassist_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServSideAssist registers it.
std::shared_ptr<SomeIpService<nkt::services::sideassist::skeleton::SideAssistSkeleton>> MakeSideAssist();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_SIDEASSIST_SIDEASSIST_SERVICE_H

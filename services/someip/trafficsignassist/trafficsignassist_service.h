// The TrafficSignAssist SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_TRAFFICSIGNASSIST_TRAFFICSIGNASSIST_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TRAFFICSIGNASSIST_TRAFFICSIGNASSIST_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/trafficsignassist/trafficsignassist_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServTrafficSignAssist registers it.
std::shared_ptr<SomeIpService<nkt::services::trafficsignassist::skeleton::TrafficSignAssistSkeleton>>
MakeTrafficSignAssist();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TRAFFICSIGNASSIST_TRAFFICSIGNASSIST_SERVICE_H

// The TirednessDetection SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_TIREDNESSDETECTION_TIREDNESSDETECTION_SERVICE_H
#define TSRO_SERVICES_SOMEIP_TIREDNESSDETECTION_TIREDNESSDETECTION_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/tirednessdetection/tirednessdetection_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServTirednessDetection registers it.
std::shared_ptr<SomeIpService<nkt::services::tirednessdetection::skeleton::TirednessDetectionSkeleton>>
MakeTirednessDetection();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_TIREDNESSDETECTION_TIREDNESSDETECTION_SERVICE_H

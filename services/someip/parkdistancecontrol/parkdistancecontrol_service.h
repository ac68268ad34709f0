// The ParkDistanceControl SOME/IP service: its mapping from Com signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_PARKDISTANCECONTROL_PARKDISTANCECONTROL_SERVICE_H
#define TSRO_SERVICES_SOMEIP_PARKDISTANCECONTROL_PARKDISTANCECONTROL_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/parkdistancecontrol/parkdistancecontrol_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServParkDistanceControl registers it.
std::shared_ptr<SomeIpService<nkt::services::parkdistancecontrol::skeleton::ParkDistanceControlSkeleton>>
MakeParkDistanceControl();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_PARKDISTANCECONTROL_PARKDISTANCECONTROL_SERVICE_H

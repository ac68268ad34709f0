// The ParkingCoordinator SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_PARKINGCOORDINATOR_PARKINGCOORDINATOR_SERVICE_H
#define TSRO_SERVICES_SOMEIP_PARKINGCOORDINATOR_PARKINGCOORDINATOR_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/parkingcoordinator/parkingcoordinator_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServParkingCoordinator registers it.
std::shared_ptr<SomeIpService<nkt::services::parkingcoordinator::skeleton::ParkingCoordinatorSkeleton>>
MakeParkingCoordinator();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_PARKINGCOORDINATOR_PARKINGCOORDINATOR_SERVICE_H

// The DrivingProfileSelection SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_DRIVINGPROFILESELECTION_DRIVINGPROFILESELECTION_SERVICE_H
#define TSRO_SERVICES_SOMEIP_DRIVINGPROFILESELECTION_DRIVINGPROFILESELECTION_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/drivingprofileselection/drivingprofileselection_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServDrivingProfileSelection registers it.
std::shared_ptr<SomeIpService<nkt::services::drivingprofileselection::skeleton::DrivingProfileSelectionSkeleton>>
MakeDrivingProfileSelection();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_DRIVINGPROFILESELECTION_DRIVINGPROFILESELECTION_SERVICE_H

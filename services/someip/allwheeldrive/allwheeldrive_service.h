// The AllWheelDrive SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_ALLWHEELDRIVE_ALLWHEELDRIVE_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ALLWHEELDRIVE_ALLWHEELDRIVE_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/allwheeldrive/allwheeldrive_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServAllWheelDrive registers it.
std::shared_ptr<SomeIpService<nkt::services::allwheeldrive::skeleton::AllWheelDriveSkeleton>> MakeAllWheelDrive();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ALLWHEELDRIVE_ALLWHEELDRIVE_SERVICE_H

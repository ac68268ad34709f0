// The ElectricDrive SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_ELECTRICDRIVE_ELECTRICDRIVE_SERVICE_H
#define TSRO_SERVICES_SOMEIP_ELECTRICDRIVE_ELECTRICDRIVE_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/electricdrive/electricdrive_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServElectricDrive registers it.
std::shared_ptr<SomeIpService<nkt::services::electricdrive::skeleton::ElectricDriveSkeleton>> MakeElectricDrive();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_ELECTRICDRIVE_ELECTRICDRIVE_SERVICE_H

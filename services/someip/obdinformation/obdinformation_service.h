// The ObdInformation SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_OBDINFORMATION_OBDINFORMATION_SERVICE_H
#define TSRO_SERVICES_SOMEIP_OBDINFORMATION_OBDINFORMATION_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/obdinformation/obdinformation_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServObdInformation registers it.
std::shared_ptr<SomeIpService<nkt::services::obdinformation::skeleton::ObdInformationSkeleton>> MakeObdInformation();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_OBDINFORMATION_OBDINFORMATION_SERVICE_H

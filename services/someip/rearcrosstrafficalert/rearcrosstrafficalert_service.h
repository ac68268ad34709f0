// The RearCrossTrafficAlert SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_REARCROSSTRAFFICALERT_REARCROSSTRAFFICALERT_SERVICE_H
#define TSRO_SERVICES_SOMEIP_REARCROSSTRAFFICALERT_REARCROSSTRAFFICALERT_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/rearcrosstrafficalert/rearcrosstrafficalert_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServRearCrossTrafficAlert registers it.
std::shared_ptr<SomeIpService<nkt::services::rearcrosstrafficalert::skeleton::RearCrossTrafficAlertSkeleton>>
MakeRearCrossTrafficAlert();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_REARCROSSTRAFFICALERT_REARCROSSTRAFFICALERT_SERVICE_H

// The BasicNotification SOME/IP service: its mapping from Com receive signals to its 26 fields.
#ifndef TSRO_SERVICES_SOMEIP_BASICNOTIFICATION_BASICNOTIFICATION_SERVICE_H
#define TSRO_SERVICES_SOMEIP_BASICNOTIFICATION_BASICNOTIFICATION_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/basicnotification/basicnotification_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServBasicNotification registers it.
std::shared_ptr<SomeIpService<nkt::services::basicnotification::skeleton::BasicNotificationSkeleton>>
MakeBasicNotification();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_BASICNOTIFICATION_BASICNOTIFICATION_SERVICE_H

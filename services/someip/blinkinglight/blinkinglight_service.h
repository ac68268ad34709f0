// The BlinkingLight SOME/IP service: its mapping from Com receive signals to its fields.
#ifndef TSRO_SERVICES_SOMEIP_BLINKINGLIGHT_BLINKINGLIGHT_SERVICE_H
#define TSRO_SERVICES_SOMEIP_BLINKINGLIGHT_BLINKINGLIGHT_SERVICE_H

#include <memory>

#include "gateway/someip_service.h"
#include "interfaces/blinkinglight/blinkinglight_skeleton.h"

namespace someip_services {

// Builds, offers and returns the service; SignalToServiceMap::ConstructSomeIPServBlinkingLight registers it.
std::shared_ptr<SomeIpService<nkt::services::blinkinglight::skeleton::BlinkingLightSkeleton>> MakeBlinkingLight();

}  // namespace someip_services

#endif  // TSRO_SERVICES_SOMEIP_BLINKINGLIGHT_BLINKINGLIGHT_SERVICE_H

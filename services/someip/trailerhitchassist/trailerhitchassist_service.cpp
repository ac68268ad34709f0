// The TrailerHitchAssist SOME/IP service: its mapping from Com signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "interfaces/trailerhitchassist/trailerhitchassist_skeleton.h"
#include "services/someip/trailerassist/trailerassist_service.h"

namespace someip_services {

// PDU 51 "AAA_01": signal 0, its byte 2 (an ordinary signal id, not "no signal").
std::shared_ptr<SomeIpService<nkt::services::trailerhitchassist::skeleton::TrailerHitchAssistSkeleton>>
MakeTrailerHitchAssist() {
    return MakeTrailerNotifications<nkt::services::trailerhitchassist::skeleton::TrailerHitchAssistSkeleton, 0>(
        nkt::services::trailerhitchassist::TrailerHitchAssist::instance_id);
}

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTrailerHitchAssist() {
    AddServiceToMap(someip_services::MakeTrailerHitchAssist());
}

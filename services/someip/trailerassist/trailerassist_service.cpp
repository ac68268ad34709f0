/*
 * Instantiates the shared trailer table with this service's skeleton and signal 432, and registers
 * the result; a change to the record's layout belongs in the header's template, where it affects
 * both trailer services.
 */
#include "services/someip/trailerassist/trailerassist_service.h"

#include "core/signal_to_service_map.h"

namespace someip_services {

// PDU 52 "ARA_Status_01": signal 432, its byte 0.
std::shared_ptr<SomeIpService<nkt::services::trailerassist::skeleton::TrailerAssistSkeleton>> MakeTrailerAssist() {
    return MakeTrailerNotifications<nkt::services::trailerassist::skeleton::TrailerAssistSkeleton, 432>(
        nkt::services::trailerassist::TrailerAssist::instance_id);
}

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTrailerAssist() { AddServiceToMap(someip_services::MakeTrailerAssist()); }

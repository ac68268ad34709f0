// The TrafficSignAssist SOME/IP service: its mapping from Com receive signals to its fields.
#include "services/someip/someip_services.h"

#include "core/signal_to_service_map.h"
#include "gateway/mapping_table.h"
#include "interfaces/trafficsignassist/trafficsignassist_skeleton.h"

namespace someip_services {

using namespace gateway::mapping;
using Skel = nkt::services::trafficsignassist::skeleton::TrafficSignAssistSkeleton;
using Sign = nkt::services::trafficsignassist::datatypes::DT_trafficSignNotifications_struct;

// PDU 50 "VZE_04": 425-429 and 431; 430 is mapped to nothing.
// clang-format off
std::shared_ptr<SomeIpService<Skel>> MakeTrafficSignAssist() {
    // The record's type is the constant 0 here, not 1 as in the other single-record fields nearby.
    // The ids do not follow the member order: the sign itself is 427, its warning flag 428 and the
    // hint 425. trafficSignHintText goes through Signal as one unsigned char, so it carries a
    // number and no characters.
    return MakeService<Skel>(nkt::services::trafficsignassist::TrafficSignAssist::instance_id, {
        Field<&Skel::trafficSignNotifications>{
            Record<Sign>{
                Const <&Sign::type>(0),
                Signal<&Sign::isTrafficSignWarningActive, unsigned char, 428>(),
                Signal<&Sign::trafficSign,                unsigned char, 427>(),
                Signal<&Sign::isGongActive,               unsigned char, 429>(),
                Signal<&Sign::trafficSignHintText,        unsigned char, 425>(),
                Signal<&Sign::isSpeedChangeActive,        unsigned char, 426>(),
                Signal<&Sign::isVzeOff,                   unsigned char, 431>(),
            },
        },
    });
}
// clang-format on

}  // namespace someip_services

void SignalToServiceMap::ConstructSomeIPServTrafficSignAssist() {
    // The service is complete before it is added, as the builder runs first to supply the
    // argument.
    AddServiceToMap(someip_services::MakeTrafficSignAssist());
}

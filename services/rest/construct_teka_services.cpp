// The builders of the REST services: each creates its service and hands it to the map.
#include <memory>

#include "core/signal_to_service_map.h"
#include "services/rest/authentic_time/authentic_time_service.h"
#include "services/rest/awv/awv_service.h"
#include "services/rest/car_body/car_body_service.h"
#include "services/rest/clamp_control/clamp_control_service.h"
#include "services/rest/cruise_control/cruise_control_service.h"
#include "services/rest/driving_profile_selection/driving_profile_selection_service.h"
#include "services/rest/driving_range/driving_range_service.h"
#include "services/rest/immobilizer/immobilizer_service.h"
#include "services/rest/lane_assist/lane_assist_service.h"
#include "services/rest/powertrain/powertrain_service.h"
#include "services/rest/rolling_ability/rolling_ability_service.h"

namespace {
// The trailing slash is needed because MakeService appends the service name directly.
constexpr const char* kConfPrefix = "/opt/Tessaroline__KOBU4_Gateway/etc/";

// The name serves twice, as the service name and as the stem of the configuration file:
// "cruise_control" gives "/opt/Tessaroline__KOBU4_Gateway/etc/cruise_control_conf.json". Service
// has to derive from PduReceiver and accept these two arguments, otherwise the returned pointer
// does not convert.
template <typename Service>
std::shared_ptr<PduReceiver> MakeService(const std::string& name) {
    // The path is a temporary string that ends with this statement, so a service that needs it
    // after its constructor has to keep its own copy.
    return std::make_shared<Service>(name, kConfPrefix + name + "_conf.json");
}
}  // namespace

// The service is fully constructed before AddServiceToMap is called, so a constructor that throws
// leaves the map without a new entry. The same holds for the builders below.
void SignalToServiceMap::ConstructTekaServCruiseControl() {
    AddServiceToMap(MakeService<cruise_control_s2t_service::CruiseControlService>("cruise_control"));
}

void SignalToServiceMap::ConstructTekaServDrivingRange() {
    AddServiceToMap(MakeService<driving_range_s2t_service::DrivingRangeService>("driving_range"));
}

void SignalToServiceMap::ConstructTekaServAWV() { AddServiceToMap(MakeService<awv_s2t_service::AWVService>("awv")); }

void SignalToServiceMap::ConstructTekaServLaneAssist() {
    AddServiceToMap(MakeService<lane_assist_s2t_service::LaneAssistService>("lane_assist"));
}

void SignalToServiceMap::ConstructTekaServCarBody() {
    AddServiceToMap(MakeService<car_body_s2t_service::CarBodyService>("car_body"));
}

void SignalToServiceMap::ConstructTekaServDrivingProfileSelection() {
    AddServiceToMap(MakeService<driving_profile_selection_s2t_service::DrivingProfileSelectionService>(
        "driving_profile_selection"));
}

void SignalToServiceMap::ConstructTekaServRollingAbility() {
    AddServiceToMap(MakeService<rolling_ability_s2t_service::RollingAbilityService>("rolling_ability"));
}

void SignalToServiceMap::ConstructTekaServPowertrain() {
    AddServiceToMap(MakeService<powertrain_s2t_service::PowertrainService>("powertrain"));
}

void SignalToServiceMap::ConstructTekaServAuthenticTime() {
    AddServiceToMap(MakeService<authentic_time_s2t_service::AuthenticTimeService>("authentic_time"));
}

// The ClampControlService constructor already ends with Offer, so this service is offered before
// it is in the map that holds it.
void SignalToServiceMap::ConstructTekaServClampControl() {
    AddServiceToMap(MakeService<clamp_control_s2t_service::ClampControlService>("clamp_control"));
}

void SignalToServiceMap::ConstructTekaServImmobilizer() {
    AddServiceToMap(MakeService<immobilizer_s2t_service::ImmobilizerService>("immobilizer"));
}

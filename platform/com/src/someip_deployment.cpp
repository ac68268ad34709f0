#include "rk/com/someip/deployment.h"

#include <array>
// clang-format off

namespace rk::com::someip {
namespace {

// name, binding Get method, binding event, getter id, setter id, event id, eventgroup[, binding
// Set method]. Setter ids are reserved for each field; a row without a binding Set method has no
// setter, so a Set on it is unknown.
constexpr Field_deployment kAllWheelDrive[] = {
    {"notifications",  0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kAntiTheftSystem[] = {
    {"systemStatus",   0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kAuthenticTime[] = {
    {"times",          0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kBlinkingLight[] = {
    {"blinkingModes",  0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kChassisDynamometerMode[] = {
    {"notifications",  0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kDriverDisplay[] = {
    {"notifications",  0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kDrivingProfileSelection[] = {
    {"drivingModes",   0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
    {"notifications",  1, 1, 0x0002, 0x0102, 0x8002, 0x0002},
};
constexpr Field_deployment kElectricDrive[] = {
    {"electricDrives", 0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
    {"notifications",  1, 1, 0x0002, 0x0102, 0x8002, 0x0002},
};
constexpr Field_deployment kEmergencyCall[] = {
    {"notifications",  0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};
constexpr Field_deployment kEnvironmentalSensorData[] = {
    {"sensorData",     0, 0, 0x0001, 0x0101, 0x8001, 0x0001},
};

// service id text, instance id text, service, instance, major, minor, fields
const std::array<Service_deployment, 10> kServices{{
    {"nkt::services::allwheeldrive::AllWheelDrive",                     "AllWheelDrive_ProvidedSomeipServiceInstance",           0x4001, 0x0001, 1, 0, kAllWheelDrive},
    {"nkt::services::antitheftsystem::AntiTheftSystem",                 "AntiTheftSystem_ProvidedSomeipServiceInstance",         0x4002, 0x0001, 1, 0, kAntiTheftSystem},
    {"nkt::services::authentictime::AuthenticTime",                     "AuthenticTime_ProvidedSomeipServiceInstance",           0x4003, 0x0001, 1, 0, kAuthenticTime},
    {"nkt::services::blinkinglight::BlinkingLight",                     "BlinkingLight_ProvidedSomeipServiceInstance",           0x4004, 0x0001, 1, 0, kBlinkingLight},
    {"nkt::services::chassisdynamometermode::ChassisDynamometerMode",   "ChassisDynamometerMode_ProvidedSomeipServiceInstance",  0x4005, 0x0001, 1, 0, kChassisDynamometerMode},
    {"nkt::services::driverdisplay::DriverDisplay",                     "DriverDisplay_ProvidedSomeipServiceInstance",           0x4006, 0x0001, 1, 0, kDriverDisplay},
    {"nkt::services::drivingprofileselection::DrivingProfileSelection", "DrivingProfileSelection_ProvidedSomeipServiceInstance", 0x4007, 0x0001, 1, 0, kDrivingProfileSelection},
    {"nkt::services::electricdrive::ElectricDrive",                     "ElectricDrive_ProvidedSomeipServiceInstance",           0x4008, 0x0001, 1, 0, kElectricDrive},
    {"nkt::services::emergencycall::EmergencyCall",                     "EmergencyCall_ProvidedSomeipServiceInstance",           0x4009, 0x0001, 1, 0, kEmergencyCall},
    {"nkt::services::environmentalsensordata::EnvironmentalSensorData", "EnvironmentalSensorData_ProvidedSomeipServiceInstance", 0x400A, 0x0001, 1, 0, kEnvironmentalSensorData},
}};

// Loopback: SD is unicast (no multicast route on lo is assumed); peers find us by FindService.
constexpr Network_deployment kNetwork{
    "::1",   // unicast_address
    30501,   // service_port
    30490,   // sd_port
    "",      // sd_peer_address: none by default
    30490,   // sd_peer_port
    3,       // offer_ttl_s
    1000,    // cyclic_offer_ms
    "",      // sd_multicast_group: none on loopback (vehicle: "ff02::4:0")
    "",      // sd_multicast_interface (vehicle: the network's interface, e.g. "eth0")
    10,      // initial_delay_min_ms
    50,      // initial_delay_max_ms
    100,     // repetitions_base_delay_ms
    3,       // repetitions_max
};

}  // namespace

const Field_deployment* Service_deployment::field_by_name(std::string_view name) const noexcept {
    for (const auto& f : fields) {
        if (f.name == name) return &f;
    }
    return nullptr;
}
const Field_deployment* Service_deployment::field_by_getter(std::uint16_t methodId) const noexcept {
    for (const auto& f : fields) {
        if (f.has_getter() && f.getter_id == methodId) return &f;
    }
    return nullptr;
}
const Field_deployment* Service_deployment::field_by_setter(std::uint16_t methodId) const noexcept {
    for (const auto& f : fields) {
        if (f.has_setter() && f.setter_id == methodId) return &f;
    }
    return nullptr;
}
const Field_deployment* Service_deployment::field_by_eventgroup(std::uint16_t eventgroupId) const noexcept {
    for (const auto& f : fields) {
        if (f.has_event() && f.eventgroup_id == eventgroupId) return &f;
    }
    return nullptr;
}

std::span<const Service_deployment> services() { return kServices; }
const Network_deployment& network() { return kNetwork; }

const Service_deployment* find_service(std::string_view serviceIdText) noexcept {
    for (const auto& s : kServices) {
        if (s.service_id_text == serviceIdText) return &s;
    }
    return nullptr;
}
const Service_deployment* find_service(std::uint16_t serviceId) noexcept {
    for (const auto& s : kServices) {
        if (s.service_id == serviceId) return &s;
    }
    return nullptr;
}
const Service_deployment* find_service_by_name(std::string_view name) noexcept {
    for (const auto& s : kServices) {
        const auto pos = s.service_id_text.rfind("::");
        if (s.service_id_text == name || (pos != std::string_view::npos && s.service_id_text.substr(pos + 2) == name)) return &s;
    }
    return nullptr;
}

}  // namespace rk::com::someip
// clang-format on

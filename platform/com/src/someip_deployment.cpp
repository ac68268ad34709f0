// The endpoints and the lookups of the deployment; the service rows are generated from the
// service catalogue (someip_deployment_table.cpp in the build tree).
#include "rk/com/someip/deployment.h"

// clang-format off

namespace rk::com::someip {
namespace {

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
    true,    // check_subscriber_address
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

const Network_deployment& network() { return kNetwork; }

const Service_deployment* find_service(std::string_view serviceIdText) noexcept {
    for (const auto& s : services()) {
        if (s.service_id_text == serviceIdText) return &s;
    }
    return nullptr;
}
const Service_deployment* find_service(std::uint16_t serviceId) noexcept {
    for (const auto& s : services()) {
        if (s.service_id == serviceId) return &s;
    }
    return nullptr;
}
const Service_deployment* find_service_by_name(std::string_view name) noexcept {
    for (const auto& s : services()) {
        const auto pos = s.service_id_text.rfind("::");
        if (s.service_id_text == name || (pos != std::string_view::npos && s.service_id_text.substr(pos + 2) == name)) return &s;
    }
    return nullptr;
}

}  // namespace rk::com::someip
// clang-format on

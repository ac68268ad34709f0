// The compiled-in SOME/IP deployment: numeric ids of every provided service, keyed by the
// service id text its port uses, and the endpoints. One table for the process and the tools.
#ifndef TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H
#define TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H

#include <cstdint>
#include <span>
#include <string_view>

namespace rk::com::someip {

struct Field_deployment {
    std::string_view name;
    std::uint16_t binding_method;  // the field's Get method index in the binding
    std::uint16_t binding_event;   // the field's notifier event index in the binding
    std::uint16_t getter_id;       // SOME/IP method id of Get (bit 15 clear)
    std::uint16_t event_id;        // SOME/IP event id of the notifier (bit 15 set)
    std::uint16_t eventgroup_id;
};

struct Service_deployment {
    std::string_view service_id_text;
    std::string_view instance_id_text;
    std::uint16_t service_id;
    std::uint16_t instance_id;
    std::uint8_t major_version;
    std::uint32_t minor_version;
    std::span<const Field_deployment> fields;

    const Field_deployment* field_by_name(std::string_view name) const noexcept;
    const Field_deployment* field_by_getter(std::uint16_t methodId) const noexcept;
    const Field_deployment* field_by_eventgroup(std::uint16_t eventgroupId) const noexcept;
};

struct Network_deployment {
    const char* unicast_address;  // the process's services and SD socket
    std::uint16_t service_port;   // UDP port of every provided service
    std::uint16_t sd_port;        // SD port, 30490
    const char* sd_peer_address;  // cyclic offers go to this unicast SD peer ("" for none)
    std::uint16_t sd_peer_port;
    std::uint32_t offer_ttl_s;       // TTL of our offers
    std::uint32_t cyclic_offer_ms;   // offer period
};

std::span<const Service_deployment> services();
const Network_deployment& network();

const Service_deployment* find_service(std::string_view serviceIdText) noexcept;
const Service_deployment* find_service(std::uint16_t serviceId) noexcept;
// By the short name (last part of the id text, e.g. "AllWheelDrive") or by the full text.
const Service_deployment* find_service_by_name(std::string_view name) noexcept;

}  // namespace rk::com::someip

#endif  // TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H

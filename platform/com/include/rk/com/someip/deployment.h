// The compiled-in SOME/IP deployment: numeric ids of every provided and consumed service, keyed
// by the service id text its port uses, and the endpoints. One table for the process and the
// tools; the rows are generated from the service catalogue (interfaces/README.md).
#ifndef TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H
#define TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H

#include <cstdint>
#include <span>
#include <string_view>

namespace rk::com::someip {

// A binding index that the field does not have (no Get, no notifier, no Set).
inline constexpr std::uint16_t no_binding = 0xFFFF;

struct Field_deployment {
    std::string_view name;
    std::uint16_t binding_method;  // the field's Get method index in the binding; no_binding: no Get
    std::uint16_t binding_event;   // the field's notifier event index in the binding; no_binding: none
    std::uint16_t getter_id;       // SOME/IP method id of Get (bit 15 clear)
    std::uint16_t setter_id;       // SOME/IP method id of Set (bit 15 clear)
    std::uint16_t event_id;        // SOME/IP event id of the notifier (bit 15 set)
    std::uint16_t eventgroup_id;
    // The field's Set method index in the binding; no_binding: no Set (a Set request gets
    // E_UNKNOWN_METHOD). A Set-only field has a setter and neither Get nor notifier.
    std::uint16_t binding_setter = no_binding;

    constexpr bool has_getter() const noexcept { return binding_method != no_binding; }
    constexpr bool has_setter() const noexcept { return binding_setter != no_binding; }
    constexpr bool has_event() const noexcept { return binding_event != no_binding; }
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
    // Only fields that have the part: a Get, a Set, a notifier.
    const Field_deployment* field_by_getter(std::uint16_t methodId) const noexcept;
    const Field_deployment* field_by_setter(std::uint16_t methodId) const noexcept;
    const Field_deployment* field_by_eventgroup(std::uint16_t eventgroupId) const noexcept;
};

struct Network_deployment {
    const char* unicast_address;  // the process's services and SD socket
    std::uint16_t service_port;   // UDP port of every provided service
    std::uint16_t sd_port;        // SD port, 30490
    const char* sd_peer_address;  // cyclic offers go to this unicast SD peer ("" for none)
    std::uint16_t sd_peer_port;
    std::uint32_t offer_ttl_s;      // TTL of our offers
    std::uint32_t cyclic_offer_ms;  // offer period of the main phase
    // Multicast SD for a vehicle network ("" keeps SD unicast): offers and StopOffers also go to
    // [group]:sd_port on the interface, and FindService sent to the group is answered.
    const char* sd_multicast_group = "";      // e.g. "ff02::4:0"
    const char* sd_multicast_interface = "";  // e.g. "eth0"; unicast_address must be one of its addresses
    // Offer phases of a newly offered service: a random initial wait, then repetitions_max offers
    // with the delay doubling from repetitions_base_delay_ms, then cyclic offers.
    std::uint32_t initial_delay_min_ms = 10;
    std::uint32_t initial_delay_max_ms = 50;
    std::uint32_t repetitions_base_delay_ms = 100;
    std::uint32_t repetitions_max = 3;
    // A SubscribeEventgroup whose endpoint option names another address than the one it came
    // from is answered with a Nack (its events would go to someone who did not ask for them).
    // Off only for a network whose clients subscribe on behalf of another address.
    bool check_subscriber_address = true;
};

// The provided services; the consumed services (whose ids the client side uses) apart, so that
// nothing offers or lists them as ours.
std::span<const Service_deployment> services();
std::span<const Service_deployment> consumed_services();
const Network_deployment& network();

const Service_deployment* find_service(std::string_view serviceIdText) noexcept;
const Service_deployment* find_service(std::uint16_t serviceId) noexcept;
// By the short name (last part of the id text, e.g. "AllWheelDrive") or by the full text.
const Service_deployment* find_service_by_name(std::string_view name) noexcept;

}  // namespace rk::com::someip

#endif  // TSRO_PLATFORM_RK_COM_SOMEIP_DEPLOYMENT_H

/*
 * Builds SOME/IP-SD traffic in steps: endpoint options and entries first, then a message that
 * links them, then the encoded datagram. The entry builders leave the option index open, and
 * SdMessage fills it in once it knows where each endpoint sits in the option list.
 */
#include "tests/common/someip_sd.h"

#include <algorithm>
#include <cstring>

#include "rk/com/transport/udp_socket.h"

namespace test_common {

namespace someip = rk::com::someip;

std::array<std::uint8_t, 16> AddressOf(const std::string& address) {
    // The port is 0 because only the address bytes are taken from the result.
    const auto a = rk::com::transport::make_address(address, 0);
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &a.sin6_addr, bytes.size());
    return bytes;
}

someip::Sd_option EndpointOption(const std::string& address, std::uint16_t port) {
    return someip::ipv6_endpoint(AddressOf(address), port);
}

someip::Sd_option EndpointOption(const sockaddr_in6& endpoint) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &endpoint.sin6_addr, bytes.size());
    // The socket address holds its port in network order; ntohs brings it to the host order the
    // other overload passes.
    return someip::ipv6_endpoint(bytes, ntohs(endpoint.sin6_port));
}

someip::Sd_entry SubscribeEntry(std::uint16_t service, std::uint16_t eventgroup, std::uint32_t ttl) {
    someip::Sd_entry e;
    e.type = static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup);
    // Announces one option; its index is set by SdMessage.
    e.count_first = 1;
    e.service_id = service;
    e.instance_id = 1;
    e.major_version = 1;
    e.ttl = ttl;
    e.eventgroup_id = eventgroup;
    return e;
}

someip::Sd_entry OfferEntry(std::uint16_t service, std::uint32_t ttl, std::uint16_t instance) {
    someip::Sd_entry e;
    e.type = static_cast<std::uint8_t>(someip::Entry_type::offer_service);
    e.count_first = 1;
    e.service_id = service;
    e.instance_id = instance;
    e.major_version = 1;
    e.ttl = ttl;
    return e;
}

someip::Sd_message SdMessage(const std::vector<SdEntryAt>& entries) {
    // Two options count as one only if type, address, protocol, port and raw bytes agree.
    const auto same = [](const someip::Sd_option& a, const someip::Sd_option& b) {
        return a.type == b.type && a.address == b.address && a.l4_protocol == b.l4_protocol && a.port == b.port &&
               a.raw == b.raw;
    };
    someip::Sd_message m;
    m.flags = someip::sd_flag_reboot | someip::sd_flag_unicast;
    for (const auto& [entry, endpoint] : entries) {
        const auto found = std::find_if(m.options.begin(), m.options.end(),
                                        [&](const someip::Sd_option& o) { return same(o, endpoint); });
        someip::Sd_entry e = entry;
        // When nothing matched, found is the end, so the distance is the position push_back is
        // about to fill. Endpoints A, B, A thus get indexes 0, 1, 0 with two options stored. This
        // must come before push_back, which can invalidate the iterator.
        e.index_first = static_cast<std::uint8_t>(found - m.options.begin());
        e.count_first = 1;
        if (found == m.options.end()) m.options.push_back(endpoint);
        m.entries.push_back(e);
    }
    return m;
}

std::vector<std::uint8_t> SdDatagram(const someip::Sd_message& message, std::uint16_t session) {
    // The encoded payload goes to the span overload, so both kinds of input get the same header.
    return SdDatagram(someip::encode_sd_payload(message), session);
}

// The payload is not inspected here, so a malformed one is wrapped just like a proper one.
std::vector<std::uint8_t> SdDatagram(std::span<const std::uint8_t> sdPayload, std::uint16_t session) {
    someip::Header h;
    h.service_id = someip::sd_service_id;
    h.method_id = someip::sd_method_id;
    h.session_id = session;
    h.interface_version = 1;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::notification);
    return someip::encode_message(h, sdPayload);
}

}  // namespace test_common

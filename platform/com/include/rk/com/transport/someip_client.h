// SOME/IP client over UDP: finds a service by SD (any instance), subscribes an event group and
// receives its notifications, sends requests and receives their responses. One socket carries
// SD and data. Calls are synchronous; one client is used by one thread at a time.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_transport.h"

namespace rk::com::transport {

struct Found_service {
    std::uint16_t service_id{0};
    std::uint16_t instance_id{0};
    std::uint8_t major_version{0};
    std::uint32_t minor_version{0};
    std::uint32_t ttl{0};
    sockaddr_in6 endpoint{};     // where its methods go and its events come from (UDP)
    sockaddr_in6 sd_endpoint{};  // the SD endpoint that offered it: subscriptions go there
};

struct Someip_notification {
    std::chrono::steady_clock::time_point arrival;
    std::chrono::system_clock::time_point wall_arrival;
    std::uint16_t service_id{0};
    std::uint16_t event_id{0};
    std::vector<std::uint8_t> payload;
};

struct Someip_response {
    std::uint8_t message_type{0};
    std::uint8_t return_code{0};
    std::vector<std::uint8_t> payload;
};

// An SD message seen by the client (Offer, StopOffer, Ack, Nack), for tools and tests.
struct Sd_event {
    someip::Sd_entry entry;
};

class Someip_client {
public:
    // `sdAddress`/`sdPort`: the server's SD endpoint that FindService goes to.
    Someip_client(std::string sdAddress, std::uint16_t sdPort, std::string localAddress = "::1");

    void set_sd_peer(const std::string& address, std::uint16_t port) { m_SdPeer = make_address(address, port); }
    bool ok() const noexcept { return m_Socket.is_open(); }
    std::uint16_t local_port() const noexcept { return m_Socket.local_port(); }

    // FindService; repeats every 200 ms until an offer arrives or `timeout` passes.
    std::optional<Found_service> find(std::uint16_t serviceId, std::uint16_t instanceId,
                                      std::chrono::milliseconds timeout, std::uint8_t major = someip::any_major);
    // SubscribeEventgroup with our endpoint; true on Ack, false on Nack or time-out.
    bool subscribe(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl,
                   std::chrono::milliseconds timeout);
    void unsubscribe(const Found_service& service, std::uint16_t eventgroupId);
    std::optional<Someip_notification> next_notification(std::chrono::milliseconds timeout);
    // REQUEST and its RESPONSE/ERROR; nothing on time-out.
    std::optional<Someip_response> request(const Found_service& service, std::uint16_t methodId,
                                           std::vector<std::uint8_t> payload, std::chrono::milliseconds timeout);
    // The next SD entry of the given type (e.g. a StopOffer), waiting up to `timeout`.
    std::optional<someip::Sd_entry> next_sd_entry(someip::Entry_type type, std::chrono::milliseconds timeout);
    // Sends raw bytes to an endpoint (tests of malformed input).
    bool send_raw(std::span<const std::uint8_t> bytes, const sockaddr_in6& to) { return m_Socket.send_to(bytes, to); }
    // The next raw datagram (tests).
    std::optional<std::vector<std::uint8_t>> receive_raw(std::chrono::milliseconds timeout);

private:
    void send_sd(const someip::Sd_message& message) { send_sd(message, m_SdPeer); }
    void send_sd(const someip::Sd_message& message, const sockaddr_in6& to);
    void pump(std::chrono::milliseconds timeout);  // reads one datagram and sorts it
    const sockaddr_in6& sd_endpoint_of(const Found_service& service) const;
    void send_subscribe(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl);

    Udp_socket m_Socket;
    sockaddr_in6 m_SdPeer{};
    std::uint16_t m_SdSession{0};
    std::uint16_t m_Session{0};
    std::uint16_t m_ClientId{0x1001};
    std::vector<std::uint8_t> m_Buffer = std::vector<std::uint8_t>(65536);
    std::deque<Someip_notification> m_Notifications;
    std::deque<std::pair<someip::Sd_entry, Found_service>> m_SdEntries;
    std::deque<std::pair<someip::Header, std::vector<std::uint8_t>>> m_Responses;
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H

// SOME/IP client over UDP: finds a service by SD (any instance), subscribes an event group and
// receives its notifications, sends requests and receives their responses. One socket carries
// SD and data. The waiting calls (find, subscribe, request, next_*) are synchronous and used by
// one thread at a time; the send_* calls may come from any thread, beside one thread that
// receives (receive_raw) and sorts what it gets with sort_client_datagram.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk/com/someip/message.h"
#include "rk/com/transport/udp_socket.h"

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

// The parts of a datagram that reached a client's socket.
class Client_datagram_sink {
public:
    virtual ~Client_datagram_sink() = default;
    // One SD entry; `found` carries the entry's fields, its UDP endpoint option (if any) and
    // the sender as SD endpoint.
    virtual void on_sd_entry(const someip::Sd_entry& entry, const Found_service& found) = 0;
    virtual void on_notification(const someip::Header& header, std::span<const std::uint8_t> payload,
                                 const sockaddr_in6& from) = 0;
    virtual void on_response(const someip::Header& header, std::span<const std::uint8_t> payload,
                             const sockaddr_in6& from) = 0;
    // A datagram, message or SD entry that is dropped as malformed.
    virtual void on_malformed(const char* /*what*/) {}
    // An SD message (its header and flags), before its entries.
    virtual void on_sd_message(const someip::Header& /*header*/, std::uint8_t /*flags*/, const sockaddr_in6& /*from*/) {
    }
};

// Sorts one datagram into its SD entries, notifications and responses (RESPONSE and ERROR).
// Messages of another protocol version or type, and SD entries whose options are out of range,
// are reported malformed and skipped.
void sort_client_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from, Client_datagram_sink& sink);

class Someip_client {
public:
    // `sdAddress`/`sdPort`: the server's SD endpoint that FindService goes to.
    Someip_client(std::string sdAddress, std::uint16_t sdPort, std::string localAddress = "::1");

    void set_sd_peer(const sockaddr_in6& peer) noexcept { m_SdPeer = peer; }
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
    // FindService to the SD peer (or `to`).
    void send_find(std::uint16_t serviceId, std::uint16_t instanceId, std::uint8_t major,
                   const sockaddr_in6* to = nullptr);
    // SubscribeEventgroup with this socket as endpoint (TTL 0: StopSubscribeEventgroup), to the
    // service's SD endpoint.
    void send_subscribe(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl);
    // A StopSubscribe and a Subscribe in one message: a subscription made anew, which a server
    // that still holds one (a provider that restarted and took a renewal as new) answers with its
    // current values as it does for every new one.
    void send_subscribe_anew(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl);
    // A REQUEST to the service's endpoint; returns its session id (never one of `busy`).
    std::uint16_t send_request(const Found_service& service, std::uint16_t methodId,
                               std::span<const std::uint8_t> payload, bool (*busy)(std::uint16_t, void*) = nullptr,
                               void* context = nullptr);
    std::uint16_t client_id() const noexcept { return m_ClientId; }
    // Sends raw bytes to an endpoint (tests of malformed input).
    bool send_raw(std::span<const std::uint8_t> bytes, const sockaddr_in6& to) { return m_Socket.send_to(bytes, to); }
    // The next raw datagram (tests).
    std::optional<std::vector<std::uint8_t>> receive_raw(std::chrono::milliseconds timeout);
    // The next datagram into `buffer`, waiting up to `timeout`; its size, 0 when none came.
    std::size_t receive_raw(std::span<std::uint8_t> buffer, sockaddr_in6& from, std::chrono::milliseconds timeout) {
        return m_Socket.receive(buffer, from, timeout);
    }
    // For a thread that polls the socket beside other descriptors: the socket, and the datagram
    // waiting on it (size 0 when none).
    int socket_fd() const noexcept { return m_Socket.fd(); }
    std::size_t receive_waiting(std::span<std::uint8_t> buffer, sockaddr_in6& from) {
        return m_Socket.receive_waiting(buffer, from);
    }

private:
    void send_sd(const someip::Sd_message& message) { send_sd(message, m_SdPeer); }
    void send_sd(const someip::Sd_message& message, const sockaddr_in6& to);
    // One message of SubscribeEventgroup entries of these TTLs, each with this socket as endpoint.
    void send_subscribes(const Found_service& service, std::uint16_t eventgroupId,
                         std::initializer_list<std::uint32_t> ttls);
    void pump(std::chrono::milliseconds timeout);  // reads one datagram and sorts it
    const sockaddr_in6& sd_endpoint_of(const Found_service& service) const;
    class Queueing_sink;

    Udp_socket m_Socket;
    sockaddr_in6 m_SdPeer{};
    // Numbers and sends one SD message: the session ids leave in order whichever thread sends, as
    // a peer takes one lower than the last with the reboot flag for our restart.
    std::mutex m_SdSendMutex;
    someip::Session_counter m_SdSession;  // guarded by m_SdSendMutex
    std::atomic<std::uint16_t> m_Session{0};
    std::uint16_t m_ClientId{0x1001};
    std::vector<std::uint8_t> m_Buffer = std::vector<std::uint8_t>(65536);
    std::deque<Someip_notification> m_Notifications;
    std::deque<std::pair<someip::Sd_entry, Found_service>> m_SdEntries;
    std::deque<std::pair<someip::Header, std::vector<std::uint8_t>>> m_Responses;
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_H

/*
 * A SOME/IP client on one socket: it finds services, subscribes to event groups, sends requests
 * and receives what comes back. sort_client_datagram splits a datagram into messages and hands
 * each to a sink. The blocking calls run pump, whose sink fills three queues, and take out the
 * item they wait for, leaving the rest for later calls. The queues and the receive buffer have no
 * lock, so these calls belong on one thread; only SD sending is locked. Code with its own sink can
 * combine sort_client_datagram with the send methods, which await no reply.
 */
#include "rk/com/transport/someip_client.h"

#include <cstring>

namespace rk::com::transport {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Someip_client::Someip_client(std::string sdAddress, std::uint16_t sdPort, std::string localAddress)
    : m_SdPeer(make_address(sdAddress, sdPort)) {
    // Port 0 lets the system pick a free port; send_subscribes reads it back to tell servers where
    // to send.
    m_Socket.open(localAddress, 0);
}

// Subscriptions are unicast to the server's SD endpoint, also when it was found on a group.
const sockaddr_in6& Someip_client::sd_endpoint_of(const Found_service& service) const {
    // A service whose SD endpoint was not filled in falls back to the configured peer.
    return service.sd_endpoint.sin6_family == AF_INET6 ? service.sd_endpoint : m_SdPeer;
}

void Someip_client::send_sd(const someip::Sd_message& message, const sockaddr_in6& to) {
    someip::Sd_message m = message;
    someip::Header h;
    h.service_id = someip::sd_service_id;
    h.method_id = someip::sd_method_id;
    h.interface_version = 0x01;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::notification);
    // Covers both taking the session id and sending, so that ids leave in the order they were
    // drawn. A receiver that watches them for restarts could otherwise take an overtaken message
    // for one.
    std::lock_guard<std::mutex> sending(m_SdSendMutex);
    h.session_id = m_SdSession.next();
    // Set from the start until the session ids first wrap.
    m.flags = static_cast<std::uint8_t>((m_SdSession.wrapped() ? 0 : someip::sd_flag_reboot) | someip::sd_flag_unicast);
    m_Socket.send_to(someip::encode_message(h, someip::encode_sd_payload(m)), to);
}

// If the datagram does not parse, it is reported once and nothing of it is used; otherwise each
// message is judged alone. A sink that keeps a payload must copy it, as the span is good only for
// the call.
void sort_client_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from,
                          Client_datagram_sink& sink) {
    const auto messages = someip::parse_datagram(datagram);
    if (!messages) {
        sink.on_malformed("length");
        return;
    }
    for (const auto& msg : *messages) {
        const auto& h = msg.header;
        if (h.protocol_version != someip::protocol_version) {
            sink.on_malformed("protocol version");
        } else if (h.service_id == someip::sd_service_id && h.method_id == someip::sd_method_id) {
            // SD messages are notifications too, so their ids are checked before the type;
            // otherwise they would reach on_notification as events.
            const auto sd = someip::parse_sd_payload(msg.payload);
            if (!sd || h.message_type != static_cast<std::uint8_t>(someip::Message_type::notification)) {
                sink.on_malformed("SD message");
                continue;
            }
            // Comes before the entries, so that a sink can end a restarted server's earlier offers
            // before it takes the new ones.
            sink.on_sd_message(h, sd->flags, from);
            for (const auto& e : sd->entries) {
                const auto options = sd->options_of(e);
                if (!options) {
                    sink.on_malformed("SD entry options");  // this entry alone
                    continue;
                }
                Found_service found;
                found.service_id = e.service_id;
                found.instance_id = e.instance_id;
                found.major_version = e.major_version;
                found.minor_version = e.minor_version;
                found.ttl = e.ttl;
                // The sender's address, not one from an option: sd_endpoint_of directs later
                // subscriptions there.
                found.sd_endpoint = from;
                for (const auto* o : *options) {
                    // Other options are passed over. Without an IPv6 UDP one, the endpoint's
                    // family is not set to AF_INET6, by which a sink can tell that the offer has
                    // no usable address.
                    if (o->type == static_cast<std::uint8_t>(someip::Option_type::ipv6_endpoint) &&
                        o->l4_protocol == someip::l4_udp) {
                        found.endpoint.sin6_family = AF_INET6;
                        std::memcpy(&found.endpoint.sin6_addr, o->address.data(), 16);
                        // The socket address holds the port in network order: 0x1234 is stored as
                        // the bytes 12 34.
                        found.endpoint.sin6_port = htons(o->port);
                    }
                }
                sink.on_sd_entry(e, found);
            }
        } else if (h.message_type == static_cast<std::uint8_t>(someip::Message_type::notification)) {
            sink.on_notification(h, msg.payload, from);
        } else if (h.message_type == static_cast<std::uint8_t>(someip::Message_type::response) ||
                   h.message_type == static_cast<std::uint8_t>(someip::Message_type::error)) {
            sink.on_response(h, msg.payload, from);
        } else {
            sink.on_malformed("message type");
        }
    }
}

// Lives for one pump call and copies what it is given into the client's queues, since the receive
// buffer is reused. All messages of a datagram share one arrival time.
class Someip_client::Queueing_sink final : public Client_datagram_sink {
public:
    Queueing_sink(Someip_client& client, Clock::time_point arrival) : m_Client(client), m_Arrival(arrival) {}
    void on_sd_entry(const someip::Sd_entry& entry, const Found_service& found) override {
        m_Client.m_SdEntries.emplace_back(entry, found);
    }
    void on_notification(const someip::Header& h, std::span<const std::uint8_t> payload, const sockaddr_in6&) override {
        m_Client.m_Notifications.push_back(
            Someip_notification{m_Arrival, std::chrono::system_clock::now(), h.service_id, h.method_id,
                                std::vector<std::uint8_t>(payload.begin(), payload.end())});
    }
    void on_response(const someip::Header& h, std::span<const std::uint8_t> payload, const sockaddr_in6&) override {
        m_Client.m_Responses.emplace_back(h, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    }

private:
    Someip_client& m_Client;
    Clock::time_point m_Arrival;
};

// Handles at most one datagram, waiting up to the timeout for it. Callers look through the queues
// again after each call, as it may have brought something else or nothing.
void Someip_client::pump(std::chrono::milliseconds timeout) {
    auto& buffer = m_Buffer;
    sockaddr_in6 from{};
    const std::size_t n = m_Socket.receive(buffer, from, timeout);
    if (n == 0) return;
    Queueing_sink sink(*this, Clock::now());
    sort_client_datagram(std::span<const std::uint8_t>(buffer.data(), n), from, sink);
}

void Someip_client::send_find(std::uint16_t serviceId, std::uint16_t instanceId, std::uint8_t major,
                              const sockaddr_in6* to) {
    someip::Sd_message m;
    m.entries.push_back(someip::find_service_entry(serviceId, instanceId, major));
    send_sd(m, to != nullptr ? *to : m_SdPeer);
}

// Repeats FindService every 200 ms until a matching offer is queued: a timeout of 500 ms without
// an answer sends at about 0, 200 and 400 ms. An offer queued before the call counts too. A
// timeout of zero sends nothing and returns nullopt.
std::optional<Found_service> Someip_client::find(std::uint16_t serviceId, std::uint16_t instanceId,
                                                 std::chrono::milliseconds timeout, std::uint8_t major) {
    const auto deadline = Clock::now() + timeout;
    auto nextFind = Clock::now();
    while (Clock::now() < deadline) {
        if (Clock::now() >= nextFind) {
            send_find(serviceId, instanceId, major);
            nextFind += 200ms;
        }
        for (auto it = m_SdEntries.begin(); it != m_SdEntries.end(); ++it) {
            const auto& [e, found] = *it;
            if (e.type == static_cast<std::uint8_t>(someip::Entry_type::offer_service) && e.ttl > 0 &&
                e.service_id == serviceId && (instanceId == someip::any_instance || e.instance_id == instanceId)) {
                // Copied before the erase, because found refers into the queue element.
                Found_service result = found;
                m_SdEntries.erase(it);
                return result;
            }
        }
        pump(20ms);
    }
    return std::nullopt;
}

// TTL 0: StopSubscribeEventgroup. Notifications come to this socket.
void Someip_client::send_subscribe(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl) {
    send_subscribes(service, eventgroupId, {ttl});
}

// Puts a StopSubscribe and a Subscribe into one message, in that order, so that a server still
// holding the subscription ends it and sees a new one.
void Someip_client::send_subscribe_anew(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl) {
    send_subscribes(service, eventgroupId, {0, ttl});
}

void Someip_client::send_subscribes(const Found_service& service, std::uint16_t eventgroupId,
                                    std::initializer_list<std::uint32_t> ttls) {
    someip::Sd_message m;
    for (const auto ttl : ttls) {
        someip::Sd_entry e;
        e.type = static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup);
        // Each entry refers to one option; all share the endpoint added after the loop.
        e.count_first = 1;
        e.service_id = service.service_id;
        e.instance_id = service.instance_id;
        e.major_version = service.major_version;
        e.ttl = ttl;
        e.eventgroup_id = eventgroupId;
        m.entries.push_back(e);
    }
    std::array<std::uint8_t, 16> address{};
    std::memcpy(address.data(), &m_Socket.local_address().sin6_addr, 16);
    // Names this socket's own address and port as the place for the notifications, which is how
    // they reach pump.
    m.options.push_back(someip::ipv6_endpoint(address, m_Socket.local_port()));
    send_sd(m, sd_endpoint_of(service));
}

// True only for a positive Ack. A refusal and a timeout both give false, so the caller cannot tell
// them apart.
bool Someip_client::subscribe(const Found_service& service, std::uint16_t eventgroupId, std::uint32_t ttl,
                              std::chrono::milliseconds timeout) {
    send_subscribe(service, eventgroupId, ttl);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (auto it = m_SdEntries.begin(); it != m_SdEntries.end(); ++it) {
            const auto& entry = it->first;
            if (entry.type == static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup_ack) &&
                entry.service_id == service.service_id && entry.eventgroup_id == eventgroupId) {
                // An Ack entry with TTL 0 is a refusal (Nack).
                const bool ack = entry.ttl > 0;
                m_SdEntries.erase(it);
                return ack;
            }
        }
        pump(20ms);
    }
    return false;
}

// Does not wait for an answer, and notifications already queued can still be read.
void Someip_client::unsubscribe(const Found_service& service, std::uint16_t eventgroupId) {
    send_subscribe(service, eventgroupId, 0);
}

std::optional<Someip_notification> Someip_client::next_notification(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (m_Notifications.empty()) {
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        // The cast cuts off fractions: with 0.4 ms left it gives 0, and the loop would spin until
        // the deadline. The added millisecond makes it wait, at the price of ending up to 1 ms
        // late.
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms);
    }
    auto n = std::move(m_Notifications.front());
    m_Notifications.pop_front();
    return n;
}

// Returns without waiting; the caller finds the reply by the returned session id. busy, if given,
// is asked with context whether an id is still in use.
std::uint16_t Someip_client::send_request(const Found_service& service, std::uint16_t methodId,
                                          std::span<const std::uint8_t> payload, bool (*busy)(std::uint16_t, void*),
                                          void* context) {
    someip::Header h;
    h.service_id = service.service_id;
    h.method_id = methodId;
    h.client_id = m_ClientId;
    // Session ids wrap to 1; one still waiting for its reply is skipped.
    for (int tries = 0; tries < 0x10000; ++tries) {
        // After 0xFFFF the next id is 0, which is skipped, so the second try gives 1. The bound of
        // 0x10000 tries covers each 16-bit value once, so the search ends even when busy refuses
        // them all.
        h.session_id = ++m_Session;
        if (h.session_id != 0 && (busy == nullptr || !busy(h.session_id, context))) break;
    }
    h.interface_version = service.major_version;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::request);
    m_Socket.send_to(someip::encode_message(h, payload), service.endpoint);
    return h.session_id;
}

// Session, client and method id must all match, so a late reply to an earlier request that timed
// out is not taken for this one. An error reply is returned as well; the caller reads its message
// type and return code. nullopt means that no reply came in time.
std::optional<Someip_response> Someip_client::request(const Found_service& service, std::uint16_t methodId,
                                                      std::vector<std::uint8_t> payload,
                                                      std::chrono::milliseconds timeout) {
    const std::uint16_t session = send_request(service, methodId, payload);
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (auto it = m_Responses.begin(); it != m_Responses.end(); ++it) {
            if (it->first.session_id == session && it->first.client_id == m_ClientId &&
                it->first.method_id == methodId) {
                Someip_response r{it->first.message_type, it->first.return_code, std::move(it->second)};
                m_Responses.erase(it);
                return r;
            }
        }
        pump(20ms);
    }
    return std::nullopt;
}

// Takes the oldest queued entry of the type and leaves the others. The Found_service stored beside
// it is discarded.
std::optional<someip::Sd_entry> Someip_client::next_sd_entry(someip::Entry_type type,
                                                             std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (auto it = m_SdEntries.begin(); it != m_SdEntries.end(); ++it) {
            if (it->first.type == static_cast<std::uint8_t>(type)) {
                auto e = it->first;
                m_SdEntries.erase(it);
                return e;
            }
        }
        pump(20ms);
    }
    return std::nullopt;
}

// Goes past the parser and the queues: a datagram read here is not seen by the other calls. 65536
// bytes hold any UDP datagram, whose length field ends at 65535.
std::optional<std::vector<std::uint8_t>> Someip_client::receive_raw(std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in6 from{};
    const std::size_t n = m_Socket.receive(buffer, from, timeout);
    if (n == 0) return std::nullopt;
    buffer.resize(n);
    return buffer;
}

}  // namespace rk::com::transport

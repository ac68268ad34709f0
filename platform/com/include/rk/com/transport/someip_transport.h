// SOME/IP over UDP with SOME/IP-SD for the provided services of the registry: offers them
// (cyclic, and in answer to FindService), acknowledges SubscribeEventgroup and sends the
// notifications to each subscriber, answers Get and Set requests, withdraws with StopOffer.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <netinet/in.h>

#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/call_bounds.h"
#include "rk/com/transport/pass_schedule.h"
#include "rk/com/transport/service_registry.h"
#include "rk/com/transport/udp_socket.h"

namespace rk::com::transport {

// Malformed or unservable input dropped (datagrams, and SD entries ignored alone), and refusals
// answered (ERROR messages, and Nacks for want of room). The first of each kind is logged at
// warn, each with its own text. Input beyond a bound is counted apart, and logged at warn the
// first time and at every power of two of its count.
struct Rx_counters {
    std::atomic<std::uint64_t> malformed{0};
    std::atomic<std::uint64_t> errors_answered{0};
    std::atomic<std::uint64_t> messages_dropped{0};       // past the bound of messages in one datagram
    std::atomic<std::uint64_t> calls_dropped{0};          // beyond the bounds of calls waiting for a worker
    std::atomic<std::uint64_t> subscriptions_refused{0};  // Nack: beyond the bound of their address, or in all
    std::atomic<std::uint64_t> foreign_endpoints{0};      // endpoint option not the sender's address
};

class Someip_transport final : public Offer_listener {
public:
    // Messages taken from one datagram on the service port; the others are dropped unread. A
    // client that asks for every field of the largest service at once sends 26 requests, and one
    // client's calls in progress (below) fit in one datagram.
    static constexpr std::size_t max_messages_per_datagram = 64;
    // Calls waiting for a worker of the method pool or running, so that a client that sends faster
    // than the services answer only loses calls of its own address. One client (address and port)
    // has at most 64 in progress: a proxy of the binding keeps at most 64 calls in progress, and a
    // client that Gets every field of the largest service at once has 26. Four such clients share
    // one address (as for subscriptions): 256; four addresses at their bound: 1,024 in all. The
    // request payloads they hold: 1 MiB per address (16 datagrams of the largest size), 4 MiB in
    // all. At about 0.5 KiB of task and reply state per call that is 4.5 MiB at most.
    static constexpr Call_bounds::Limits call_limits{64, 256, 1024, std::size_t{1} << 20, std::size_t{4} << 20};
    // Remote subscriptions of one event group from one address (the sender's, whatever address
    // the endpoint option names): four clients on one address can each subscribe every event
    // group, so one address holds at most 4 per event group (4 x 87 = 348 with the catalogue's 87
    // event groups today). Beyond it a SubscribeEventgroup is nacked; a renewal of a subscription
    // held is never refused.
    static constexpr std::size_t max_subscriptions_per_address = 4;
    // Remote subscriptions held at once, of every address: four addresses at their bound (4 x 4
    // per event group of `table`: 1,392 today), never fewer than 256. Beyond it a
    // SubscribeEventgroup is nacked, so that peers cannot grow our state without bound.
    static std::size_t max_subscriptions_for(std::span<const someip::Service_deployment> table) noexcept;
    // An SD message stays within this many bytes, SOME/IP header included (inside an Ethernet
    // MTU); an answer with more offers is split into several messages.
    static constexpr std::size_t max_sd_message_bytes = 1400;

    Someip_transport(Service_registry& registry, someip::Network_deployment net,
                     std::span<const someip::Service_deployment> table = someip::services());
    ~Someip_transport() override;

    bool start();  // binds the sockets and starts the receive thread; false when a bind fails
    // The errno of the bind that failed the last start (SD or service port); 0 when none did.
    int bind_error() const noexcept { return m_Sd.error() != 0 ? m_Sd.error() : m_Service.error(); }
    // StopOffer for every offered service, then the thread ends. It does not wait for the calls
    // handed to the services: their replies, when they come, are dropped.
    void stop();

    std::uint16_t sd_port() const noexcept { return m_Sd.local_port(); }
    std::uint16_t service_port() const noexcept { return m_Service.local_port(); }
    const Rx_counters& counters() const noexcept { return m_Counters; }
    std::size_t max_subscriptions() const noexcept { return m_MaxSubscriptions; }
    // Calls taken from the service port and not answered yet (waiting for a worker or running).
    std::size_t calls_in_progress() const { return m_Calls->calls(); }

    // Test seam: the steps of a SubscribeEventgroup's handling at which the hook is called, on the
    // thread that handles it.
    enum class Subscribe_step {
        looked_up,  // its offer and subscription read; its answer waits for the SD send lock next
        acked,      // its Ack sent (no lock held); the service takes the subscription next
    };
    // Set before start(), or while no datagram is handled; empty: none.
    void set_subscribe_hook(std::function<void(Subscribe_step)> hook) { m_SubscribeHook = std::move(hook); }

    void on_offer(const std::shared_ptr<Service_endpoint>& endpoint) override;
    void on_stop_offer(const cpp_binding::Service_info& info) override;

    // Handles one received datagram (the receive thread's work; also the fuzz entry).
    void handle_sd_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from);
    void handle_service_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from);

private:
    // Whether an offer lasts, for the sinks of its subscriptions: each sends its event holding the
    // lock shared, and the offer's end takes it whole before its StopOffer is sent. So no event of
    // an offer follows its StopOffer, whatever its service sends and when.
    struct Offer_life {
        std::shared_mutex mutex;
        bool ended{false};  // guarded by mutex
        void end() {
            std::unique_lock<std::shared_mutex> lock(mutex);
            ended = true;
        }
    };
    struct Offered {
        const someip::Service_deployment* deployment{nullptr};
        std::shared_ptr<Service_endpoint> endpoint;
        // Of this offer alone, from the service's offer to its StopOffer, as its life: a port
        // withdrawn and offered again is the same endpoint.
        std::uint64_t generation{0};
        std::chrono::steady_clock::time_point next_offer;  // to the configured SD peer and group
        std::uint32_t repetitions{0};                      // offers sent in the repetition phase
        // From the service's offer to its StopOffer: an offer heard again meanwhile keeps it.
        std::shared_ptr<Offer_life> life;
    };
    // service id, eventgroup, subscriber address, subscriber port
    using Subscription_key = std::tuple<std::uint16_t, std::uint16_t, std::array<std::uint8_t, 16>, std::uint16_t>;
    struct Remote_subscription {
        std::chrono::steady_clock::time_point expiry;
        std::unique_ptr<Subscription> subscription;
        std::array<std::uint8_t, 16> sender{};  // the address whose bound it counts against
    };

    // The replies' way back to the service socket, closed at a stop and at destruction: a reply
    // made later is dropped. Closing waits for a reply being sent, never for a handler.
    class Reply_gate;

    void run();
    void receive_and_offer(std::vector<std::uint8_t>& buffer);  // one round of run()
    // The earliest time at which expire_subscriptions or send_due_offers has something to do.
    // m_Mutex held.
    std::chrono::steady_clock::time_point next_due_locked() const;
    bool has_offer_targets() const noexcept;
    void handle_sd(std::span<const std::uint8_t> datagram, const sockaddr_in6& from, bool viaGroup);
    void send_due_offers();
    // Where offers and StopOffers go unasked: the configured SD peer and the multicast group.
    std::vector<sockaddr_in6> offer_targets() const;
    // Offers (ttl > 0) of the services still offered, or StopOffers (ttl 0).
    void send_offers(const sockaddr_in6& to, std::vector<const someip::Service_deployment*> services,
                     std::uint32_t ttl);
    void send_sd(const someip::Sd_message& message, const sockaddr_in6& to);
    void send_sd_locked(const someip::Sd_message& message, const sockaddr_in6& to);  // m_SdSendMutex held
    // The session counter of the relation to `to` (the group, the configured peer or another
    // peer, added to the peer list when new). m_Mutex held.
    someip::Session_counter& session_to(const sockaddr_in6& to);
    bool send_error(const someip::Header& request, someip::Return_code code, const sockaddr_in6& to);
    // A message that cannot be served: answered with an ERROR when it is a REQUEST, else dropped.
    void refuse(const someip::Header& request, someip::Return_code code, const char* what, const sockaddr_in6& from);
    void handle_subscribe(const someip::Sd_message& message, const someip::Sd_entry& entry, const sockaddr_in6& from);
    // Whether the offer of that generation is still the service's offer. m_Mutex held.
    bool offer_current_locked(std::uint16_t serviceId, std::uint64_t generation) const;
    // Subscriptions of one event group that count against `sender`'s bound. m_Mutex held.
    std::size_t subscriptions_of_locked(std::uint16_t serviceId, std::uint16_t eventgroupId,
                                        const std::array<std::uint8_t, 16>& sender) const;
    void expire_subscriptions();
    void malformed(const char* what, const char* outcome = "datagram dropped:");
    void answered(const char* what);
    // The deployment of the service instance; null for a service or instance the table lacks.
    const someip::Service_deployment* deployment_of(const cpp_binding::Service_info& info) const;

    Service_registry& m_Registry;
    someip::Network_deployment m_Net;
    std::span<const someip::Service_deployment> m_Table;
    Udp_socket m_Sd;
    Udp_socket m_Service;
    Udp_socket m_SdGroupSocket;  // open with multicast SD only
    sockaddr_in6 m_SdGroup{};
    std::array<std::uint8_t, 16> m_LocalAddress{};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
    std::atomic<std::uint16_t> m_NotifySession{0};
    Rx_counters m_Counters;
    const std::size_t m_MaxSubscriptions;
    const std::shared_ptr<Call_bounds> m_Calls = std::make_shared<Call_bounds>(call_limits);
    std::shared_ptr<Reply_gate> m_Replies;                // made anew by a start after a stop
    std::function<void(Subscribe_step)> m_SubscribeHook;  // read by the handling threads
    std::atomic<bool> m_MalformedLogged{false};
    std::atomic<bool> m_AnsweredLogged{false};
    // Taken before m_Mutex: numbers and sends one SD message, so that each relation's session
    // ids leave in order whichever thread sends.
    std::mutex m_SdSendMutex;

    mutable std::mutex m_Mutex;
    std::map<std::uint16_t, Offered> m_Offered;                       // guarded by m_Mutex
    std::uint64_t m_OfferGeneration{0};                               // guarded by m_Mutex
    std::minstd_rand m_Random;                                        // guarded by m_Mutex
    std::map<Subscription_key, Remote_subscription> m_Subscriptions;  // guarded by m_Mutex
    Pass_schedule m_Schedule;                                         // its plan guarded by m_Mutex
    // The SD peers we talk to unicast, each with its own session ids; those that sent us unicast
    // SD (found or subscribed) hear our StopOffer too. Bounded, newest kept: a peer dropped and
    // heard from again starts at session 1.
    struct Sd_peer {
        sockaddr_in6 address{};
        someip::Session_counter session;
        bool hears_stop_offer{false};
    };
    std::vector<Sd_peer> m_SdPeers;           // guarded by m_Mutex
    someip::Session_counter m_GroupSession;   // guarded by m_Mutex
    someip::Session_counter m_SdPeerSession;  // guarded by m_Mutex: the configured SD peer
    static constexpr std::size_t max_sd_peers = 16;
    void send_stop_offers(const std::vector<const someip::Service_deployment*>& services);
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H

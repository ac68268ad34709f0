// SOME/IP over UDP with SOME/IP-SD for the provided services of the registry: offers them
// (cyclic, and in answer to FindService), acknowledges SubscribeEventgroup and sends the
// notifications to each subscriber, answers Get and Set requests, withdraws with StopOffer.
// A subscription ends at its StopSubscribe, at its TTL, at the restart of the SD endpoint it came
// from (the session ids and reboot flag of that endpoint's SD messages) and when a notification to
// its endpoint bounces (ICMP port unreachable).
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // Ends of what peers held, logged at info the first time and at every power of two:
    std::atomic<std::uint64_t> peer_restarts{0};  // SD endpoints heard restarting while they held subscriptions
    std::atomic<std::uint64_t> unreachable{0};    // subscriptions ended: their endpoint answered ICMP unreachable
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
    // A subscription ends when a notification to its endpoint is answered with ICMP port
    // unreachable: the subscriber is gone. A Subscribe beyond a bound first tries the places it
    // would have: each subscription it competes with is sent its current value, and the Subscribe
    // waits this long for the bounces before its Nack (answered as soon as a place is free). An
    // ICMP error comes within a round trip, microseconds on loopback and well under a millisecond on
    // a vehicle network; the subscriber waits seconds for its answer.
    static constexpr std::chrono::milliseconds probe_wait{50};
    // At its address's bound those are its address's subscriptions of the event group, and no more
    // Subscribes wait for them than there are: one address never has more waiting than it holds. At the bound in all,
    // every subscription is tried, in steps of probes_per_pass, at most once a second (so each subscriber hears its
    // value again at most once a second, whatever is sent), while up to max_waiting_at_total Subscribes wait: four
    // clients subscribing an event group each, four times over.
    static constexpr std::size_t max_waiting_at_total = 16;
    static constexpr std::size_t probes_per_pass = 128;
    // ICMP errors read from the service socket's error queue in one pass of the receive thread;
    // the rest wait for the next pass, so that a flood of them delays the datagrams by one step.
    static constexpr std::size_t max_errors_per_pass = 64;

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
    // Subscribes beyond a bound that wait for the places they would have to be tried.
    std::size_t subscribes_waiting() const;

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
    // One round of the receive thread's timers as at `now`: the subscriptions' expiries, the
    // Subscribes waiting at a bound, the offers due (also for a transport driven without its thread).
    void run_timers(std::chrono::steady_clock::time_point now);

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
    // An endpoint by address and port: a subscriber's, or an SD peer's (local clients share ::1,
    // each with its own SD port).
    using Endpoint_key = std::pair<std::array<std::uint8_t, 16>, std::uint16_t>;
    struct Remote_subscription {
        std::chrono::steady_clock::time_point expiry;
        std::unique_ptr<Subscription> subscription;
        std::array<std::uint8_t, 16> sender{};  // the address whose bound it counts against
        Endpoint_key sd;                        // the SD endpoint its Subscribe came from: its restart ends it
    };
    // A Subscribe beyond a bound, waiting for the subscriptions it competes with to be tried.
    struct Waiting {
        someip::Sd_entry entry;
        someip::Sd_option endpoint;  // the subscriber's
        sockaddr_in6 from{};
        std::chrono::steady_clock::time_point deadline;  // its Nack, unless a place is free before
        bool at_total{false};                            // at the bound in all, else at its address's
    };
    // One event group and address at its bound, and the Subscribes that wait for it.
    using Round_key = std::tuple<std::uint16_t, std::uint16_t, std::array<std::uint8_t, 16>>;
    // A subscription to be sent its current value, to learn whether its endpoint is still there.
    struct Probe {
        std::shared_ptr<Service_endpoint> service;
        std::uint16_t binding_event{0};
        Event_sink sink;
    };
    enum class Admission { answered, waiting };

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
    // A Subscribe (or StopSubscribe) with its subscriber endpoint (null: none usable). A new one
    // beyond a bound waits (`waiting` null) or, taken again from the waiting ones, is nacked once
    // its deadline has passed.
    Admission handle_subscribe(const someip::Sd_entry& entry, const someip::Sd_option* endpoint,
                               const sockaddr_in6& from, const Waiting* waiting,
                               std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // Whether the Subscribe can wait; it then does, and `probes` are the places it would have,
    // to be tried. m_Mutex held.
    bool wait_locked(const someip::Sd_entry& entry, const someip::Sd_option& endpoint, const sockaddr_in6& from,
                     bool atTotal, std::chrono::steady_clock::time_point now, std::vector<Probe>& probes);
    static bool same_subscriber(const Waiting& waiting, const someip::Sd_entry& entry,
                                const someip::Sd_option& endpoint);
    // Drops the waiting Subscribes `which` takes, unanswered. m_Mutex held.
    void forget_waiting_locked(const std::function<bool(const Waiting&)>& which);
    // The Probe of a subscription held; nothing when its offer has ended. m_Mutex held.
    std::optional<Probe> probe_of_locked(const Subscription_key& key);
    static void send_probes(std::vector<Probe>& probes);
    // The sink of one subscriber's notifications: sends while the offer lasts.
    Event_sink sink_to(const std::shared_ptr<Offer_life>& life, const sockaddr_in6& to, std::uint8_t major,
                       std::uint16_t eventId, std::uint16_t serviceId);
    // The waiting Subscribes taken again where a place came free or their deadline passed, and the
    // next step of a sweep at the bound in all.
    void decide_waiting(std::chrono::steady_clock::time_point now);
    // Ends the subscriptions whose endpoints the service socket reported unreachable.
    void end_unreachable();
    // Keeps a new subscription, or forgets one (returned, to end outside m_Mutex). m_Mutex held.
    void keep_locked(const Subscription_key& key, Remote_subscription subscription, const sockaddr_in6& sdEndpoint);
    std::unique_ptr<Subscription> forget_locked(std::map<Subscription_key, Remote_subscription>::iterator it);
    // Heard from an SD endpoint: its restart ends what its earlier life held. Before its entries.
    void heard_sd(const someip::Header& header, std::uint8_t flags, const sockaddr_in6& from, bool viaGroup);
    // Whether the offer of that generation is still the service's offer. m_Mutex held.
    bool offer_current_locked(std::uint16_t serviceId, std::uint64_t generation) const;
    // Subscriptions of one event group that count against `sender`'s bound. m_Mutex held.
    std::size_t subscriptions_of_locked(std::uint16_t serviceId, std::uint16_t eventgroupId,
                                        const std::array<std::uint8_t, 16>& sender) const;
    void expire_subscriptions(std::chrono::steady_clock::time_point now);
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
    // Guarded by m_Mutex. The Subscribes waiting at their address's bound, by event group and
    // address (at most as many as it holds there), and those at the bound in all.
    std::map<Round_key, std::vector<Waiting>> m_Rounds;
    std::vector<Waiting> m_WaitingAtTotal;
    bool m_PlaceFreed{false};  // guarded by m_Mutex: a subscription ended since the waiting were decided
    // Guarded by m_Mutex. The sweep at the bound in all: where its next step begins, and when the
    // last one began (another not within a second of it).
    std::optional<Subscription_key> m_SweepNext;
    std::chrono::steady_clock::time_point m_SweepBegan;
    // The SD endpoints we hear from or talk to unicast: each with our own session ids to it, and
    // its session ids as we heard them, unicast and on the group apart. Those that sent us unicast
    // SD (found or subscribed) hear our StopOffer too. One that holds subscriptions is kept while
    // it does (so at most as many as the subscriptions); of the others the newest max_sd_peers are
    // kept (a peer dropped and heard from again starts at session 1, and holds nothing a restart
    // of it would end).
    struct Sd_peer {
        sockaddr_in6 address{};
        someip::Session_counter session;
        bool hears_stop_offer{false};
        someip::Sd_restart_watch unicast;
        someip::Sd_restart_watch group;
        std::size_t subscriptions{0};
        std::list<Endpoint_key>::iterator idle;  // its place in m_IdlePeers while it holds none
    };
    // The peer of an SD endpoint, added when new (the oldest peer that holds nothing then dropped
    // beyond max_sd_peers). m_Mutex held.
    Sd_peer& peer_locked(const sockaddr_in6& endpoint);
    void hold_locked(const Endpoint_key& sd, int change);  // a subscription more or fewer
    std::map<Endpoint_key, Sd_peer> m_SdPeers;             // guarded by m_Mutex
    std::list<Endpoint_key> m_IdlePeers;                   // guarded by m_Mutex: those that hold nothing, oldest first
    someip::Session_counter m_GroupSession;                // guarded by m_Mutex
    someip::Session_counter m_SdPeerSession;               // guarded by m_Mutex: the configured SD peer
    static constexpr std::size_t max_sd_peers = 16;
    void send_stop_offers(const std::vector<const someip::Service_deployment*>& services);
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_TRANSPORT_H

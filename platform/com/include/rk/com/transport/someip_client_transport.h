// The proxy side of SOME/IP over UDP: a discovery backend of the service finder for the consumed
// services of a deployment table. While a service is searched it sends FindService (any
// instance) to the configured SD endpoint; each OfferService makes (or renews) an offer for the
// finder, and StopOffer or the expiry of the offer's TTL ends it. For every event that a proxy
// subscribes it keeps a SubscribeEventgroup alive (renewed at half its TTL, made again when an
// offer returns), and it sends method requests and matches their replies by session id.
//
// Offers and StopOffers are taken only from the providers' SD endpoints (address and port; by
// default the one FindService goes to). Any instance of a searched service is accepted, at most
// max_instances_per_service at once; while an instance's offer lives, a different endpoint
// offering it is ignored. An offer within a short time of a loss of its service is taken when
// that time has passed (min_offer_gap_ms), the provider's last word then. Notifications
// and replies are taken only from the offering endpoint, Acks and StopOffers only from the
// offering SD endpoint; everything else is dropped and counted. A reply's return code that is one
// of the runtime's own (0x81, 0x82, 0x86, 0xFF) is handed on as 0x8A, a service's own error.
// A provider's SD endpoint that restarts (the reboot flag with a session id not above its last,
// or set again after its wrap) loses every offer of its earlier life at once, as a StopOffer
// would: the offers of its new life are found as new ones.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_TRANSPORT_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_TRANSPORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "ox/com/runtime/service_finder.h"
#include "rk/com/someip/deployment.h"

namespace rk::com::transport {

// Where the consumed services are looked for, and the client's own limits.
struct Someip_client_settings {
    std::string local_address{"::1"};  // the client's socket (SD, requests, notifications)
    std::string sd_address{"::1"};     // FindService goes here: the providers' SD endpoint
    // tsro-someip-provider's default SD port, apart from the process's own SD server (30490).
    std::uint16_t sd_port{30491};
    struct Sd_endpoint {
        std::string address;
        std::uint16_t port{0};
    };
    // The SD endpoints whose offers are taken, each by address and port (on a multicast SD group
    // too); empty: the one above. An offer or StopOffer from any other endpoint is dropped.
    std::vector<Sd_endpoint> provider_sd_endpoints;
    std::uint32_t subscription_ttl_s{3};
    std::uint32_t find_interval_ms{1000};  // FindService while a searched service has no offer
    std::size_t max_instances_per_service{4};
    std::size_t max_pending_requests{256};
    // A flapping provider: at most 10 losses and finds of one service a second. An offer sooner
    // than this after a loss of the service waits for the gap (a later StopOffer from its SD
    // endpoint takes it back). A provider that restarts takes longer than this to offer again.
    std::uint32_t min_offer_gap_ms{100};
};

struct Client_rx_counters {
    std::atomic<std::uint64_t> malformed{0};       // not SOME/IP, or an SD entry that cannot be used
    std::atomic<std::uint64_t> foreign{0};         // from an endpoint other than the offer's
    std::atomic<std::uint64_t> unmatched{0};       // no subscription, request or searched service for it
    std::atomic<std::uint64_t> offers_dropped{0};  // beyond the instance limit, or a second endpoint
    std::atomic<std::uint64_t> not_a_provider{0};  // an offer or StopOffer from another SD endpoint
    // A provider's SD endpoint heard restarting while it offered: its offers lost. Logged at info
    // the first time and at every power of two.
    std::atomic<std::uint64_t> provider_restarts{0};
};

class Someip_client_transport final : public ox::com::runtime::Service_finder::Backend {
public:
    Someip_client_transport(std::shared_ptr<ox::com::runtime::Service_finder> finder, Someip_client_settings settings,
                            std::span<const someip::Service_deployment> consumed);
    ~Someip_client_transport() override;
    Someip_client_transport(const Someip_client_transport&) = delete;
    Someip_client_transport& operator=(const Someip_client_transport&) = delete;

    // Starts the receive thread and joins the finder; false when the socket could not be bound or
    // an SD address of the settings does not parse (each such setting logged). The SD addresses
    // are taken as they parse here (a scoped one's interface looked up now), and used until the
    // next start.
    bool start();
    // Leaves the finder (the offers end) and ends the subscriptions; the thread ends.
    void stop();

    std::uint16_t local_port() const noexcept;
    const Client_rx_counters& counters() const noexcept;

    void search_started(const std::string& serviceId) override;
    void search_stopped(const std::string& serviceId) override;

    // The receive thread's work, one datagram and one round of timers (also the fuzz entries).
    void handle_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from);
    void run_timers(std::chrono::steady_clock::time_point now);

private:
    class Core;
    void run();
    // Waits for the next pass (Pass_schedule); true when a datagram is waiting.
    bool wait_for_pass();

    std::shared_ptr<Core> m_Core;
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SOMEIP_CLIENT_TRANSPORT_H

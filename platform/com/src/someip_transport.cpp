/*
 * Makes local services reachable for SOME/IP peers: announces them through service discovery,
 * keeps the peers' event subscriptions and hands their method calls to the service endpoints. One
 * receive thread polls the sockets, handles what came in and then runs the timers, while offers,
 * withdrawals, events and replies can arrive on other threads. m_Mutex guards the shared maps;
 * m_SdSendMutex orders outgoing discovery messages and is taken before m_Mutex, never after it.
 * Methods ending in _locked expect their mutex to be held already. Ended subscriptions are moved
 * out of the maps under the lock and destroyed after it is released.
 */
#include "rk/com/transport/someip_transport.h"

#include <algorithm>
#include <bit>
#include <set>

#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "os/os_call.h"
#include "rk/com/log/logger.h"

namespace rk::com::transport {

using namespace std::chrono_literals;
namespace os = tsro::os;

namespace {
ara::log::Logger& Log() { return log::runtime_logger(); }

std::array<std::uint8_t, 16> address_bytes(const sockaddr_in6& a) {
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), &a.sin6_addr, 16);
    return bytes;
}
sockaddr_in6 to_sockaddr(const std::array<std::uint8_t, 16>& bytes, std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    std::memcpy(&a.sin6_addr, bytes.data(), 16);
    a.sin6_port = htons(port);
    return a;
}

// Counts `n` inputs dropped (or refused) beyond a bound; logs the first and then each time the
// count reaches or passes a power of two, so that a flood leaves a handful of lines.
void count_beyond(std::atomic<std::uint64_t>& counter, std::uint64_t n, const char* what) {
    // The atomic add gives each caller its own range, so one crossing is logged by one thread.
    // From 3 to 4 the bit width goes from 2 to 3 and a line is written; from 4 to 5 it stays 3 and
    // none is.
    const auto before = counter.fetch_add(n);
    const auto after = before + n;
    if (std::bit_width(before) != std::bit_width(after)) {
        Log().LogWarn() << "SOME/IP:" << what << "count" << after;
    }
}
// The same for what a peer's own life ends (a restart, a subscriber gone): no fault of ours or
// theirs, so at info.
void count_ended(std::atomic<std::uint64_t>& counter, std::uint64_t n, const char* what) {
    const auto before = counter.fetch_add(n);
    if (std::bit_width(before) != std::bit_width(before + n)) {
        Log().LogInfo() << "SOME/IP:" << what << "count" << before + n;
    }
}
// Compares port and address only; the scope id is ignored.
bool same_endpoint(const sockaddr_in6& a, const sockaddr_in6& b) {
    return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, 16) == 0;
}
// The port is in host order here, as it is in parsed endpoint options, so these keys can be
// compared with the address and port of a subscription key.
std::pair<std::array<std::uint8_t, 16>, std::uint16_t> endpoint_key(const sockaddr_in6& a) {
    return {address_bytes(a), ntohs(a.sin6_port)};
}
}  // namespace

// Lets reply callbacks outlive the transport. They share ownership of the gate, not of the
// transport, and find a null pointer in it once it is closed.
class Someip_transport::Reply_gate {
public:
    explicit Reply_gate(Someip_transport& transport) : m_Transport(&transport) {}
    // Runs `send` with the transport, unless the gate is closed.
    template <typename Send>
    void pass(Send&& send) {
        // Held while `send` runs, so close() cannot return in the middle of a send, and several
        // replies can still pass at once. `send` must not close the gate, as that would wait for
        // itself.
        std::shared_lock<std::shared_mutex> lock(m_Mutex);
        if (m_Transport != nullptr) send(*m_Transport);
    }
    // Waits for the replies now passing. After it returns no callback touches the transport
    // through this gate, and there is no way to open it again.
    void close() {
        std::unique_lock<std::shared_mutex> lock(m_Mutex);
        m_Transport = nullptr;
    }
    bool is_open() {
        std::shared_lock<std::shared_mutex> lock(m_Mutex);
        return m_Transport != nullptr;
    }

private:
    std::shared_mutex m_Mutex;
    Someip_transport* m_Transport;  // guarded by m_Mutex
};

std::size_t Someip_transport::max_subscriptions_for(std::span<const someip::Service_deployment> table) noexcept {
    std::size_t eventgroups = 0;
    for (const auto& s : table) {
        for (const auto& f : s.fields) {
            if (f.has_event()) ++eventgroups;
        }
    }
    // Leaves room for four addresses at their full bound in each event group, and never less than
    // 256, which is also the result for a table without events.
    return std::max<std::size_t>(256, 4 * max_subscriptions_per_address * eventgroups);
}

// Offers keep pointers to entries of the deployment table, so the table must stay in place as long
// as the transport. The clock seeds the random waits before first offers, so that units draw
// different ones.
Someip_transport::Someip_transport(Service_registry& registry, someip::Network_deployment net,
                                   std::span<const someip::Service_deployment> table)
    : m_Registry(registry),
      m_Net(net),
      m_Table(table),
      m_MaxSubscriptions(max_subscriptions_for(table)),
      m_Replies(std::make_shared<Reply_gate>(*this)),
      m_Random(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

Someip_transport::~Someip_transport() {
    // Returns at once if the transport is not running, which is why the gate is closed separately
    // afterwards.
    stop();
    m_Replies->close();  // also where it never started: calls are taken without the thread
}

// Returns a pointer into the table, or null when the service and instance are not both found in
// one entry. The identifiers are compared as text.
const someip::Service_deployment* Someip_transport::deployment_of(const cpp_binding::Service_info& info) const {
    // Service and instance: another instance of the service is not ours to offer or withdraw.
    const auto service = info.service_id.to_string();
    const auto instance = info.instance_id.to_string();
    for (const auto& s : m_Table) {
        if (s.service_id_text == service && s.instance_id_text == instance) return &s;
    }
    return nullptr;
}

// Opens the sockets, then the schedule, then the thread, and registers with the registry last. On
// failure whatever was opened is closed again and false is returned, so a later start begins from
// nothing.
bool Someip_transport::start() {
    if (!m_Sd.open(m_Net.unicast_address, m_Net.sd_port) ||
        !m_Service.open(m_Net.unicast_address, m_Net.service_port)) {
        m_Sd.close();
        m_Service.close();
        return false;
    }
    if (m_Net.sd_multicast_group[0] != '\0') {
        const unsigned index = if_nametoindex(m_Net.sd_multicast_interface);
        // Takes the port the discovery socket is bound to, so the group and the unicast socket
        // share one port. The scope id ties the group address to the chosen interface.
        m_SdGroup = make_address(m_Net.sd_multicast_group, m_Sd.local_port());
        m_SdGroup.sin6_scope_id = index;
        // An index of 0 is how if_nametoindex reports an unknown interface. It is tested first, so
        // no socket is configured with it.
        if (index == 0 || m_SdGroup.sin6_family != AF_INET6 || !IN6_IS_ADDR_MULTICAST(&m_SdGroup.sin6_addr) ||
            !m_Sd.set_multicast_interface(index) || !m_SdGroupSocket.open_multicast(m_SdGroup, index)) {
            Log().LogError() << "SOME/IP: multicast SD group" << m_Net.sd_multicast_group << "on interface"
                             << m_Net.sd_multicast_interface << "not usable";
            m_Sd.close();
            m_Service.close();
            m_SdGroupSocket.close();
            return false;
        }
    }
    // Notifications go out on the service socket: a subscriber that is gone bounces them there.
    if (!m_Service.report_unreachable()) {
        Log().LogWarn() << "SOME/IP: unreachable subscribers not reported on the service port";
    }
    m_LocalAddress = address_bytes(m_Service.local_address());
    // A closed gate stays closed, so a restart needs a new one. Callbacks of the earlier run keep
    // the old gate and their replies go nowhere.
    if (!m_Replies->is_open()) m_Replies = std::make_shared<Reply_gate>(*this);  // not the last run's replies
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Has to be open before offers are heard, as these enter their due times in it.
        m_Schedule.open();
    }
    // Set before the thread is created, because run() leaves its loop as soon as it finds this
    // false.
    m_Running = true;
    m_Thread = std::thread([this] { run(); });
    // Registered before the existing offers are asked for, so none falls in between. A service may
    // be heard twice that way, which on_offer() takes as one lasting offer.
    m_Registry.add_listener(this);
    // Services offered before the transport started, taken under the registry's listener lock: a
    // withdrawal on another thread is heard after them, never before an offer it has ended.
    for (const auto& s : m_Table) m_Registry.tell_offers(std::string(s.service_id_text), *this);
    Log().LogInfo() << "SOME/IP transport on" << m_Net.unicast_address << "SD port" << m_Sd.local_port()
                    << "service port" << m_Service.local_port();
    return true;
}

// Shuts down in a fixed order: no new offers, maps emptied, event sinks ended, StopOffers sent,
// thread joined, gate closed, and the sockets last, since the earlier steps still send on them. It
// must not be called on the receive thread, which cannot join itself.
void Someip_transport::stop() {
    // The exchange lets one of several concurrent callers do the work; the others return without
    // waiting for it to finish.
    if (!m_Running.exchange(false)) {
        return;
    }
    // Comes before the maps are emptied: an offer heard after that would put an entry back.
    m_Registry.remove_listener(this);
    std::vector<const someip::Service_deployment*> offered;
    std::vector<std::shared_ptr<Offer_life>> lives;
    std::vector<std::unique_ptr<Subscription>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& [id, o] : m_Offered) {
            offered.push_back(o.deployment);
            lives.push_back(std::move(o.life));
        }
        m_Offered.clear();
        while (!m_Subscriptions.empty()) ended.push_back(forget_locked(m_Subscriptions.begin()));
        m_Rounds.clear();  // unanswered: nothing is offered any more
        m_WaitingAtTotal.clear();
        m_SweepNext.reset();
    }
    // Subscriptions are destroyed without m_Mutex. The lives end next, so that no event of these
    // offers leaves after the StopOffers below.
    ended.clear();
    for (const auto& life : lives) life->end();
    send_stop_offers(offered);
    // Without this the thread would sit in poll until its timeout before it saw that m_Running is
    // false.
    m_Schedule.wake();
    if (m_Thread.joinable()) m_Thread.join();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Only after the join, as the thread polls the schedule's descriptor.
        m_Schedule.close();
    }
    m_Replies->close();  // before the socket it sends on
    m_Sd.close();
    m_Service.close();
    m_SdGroupSocket.close();
}

// Must agree with offer_targets(). Without a configured peer or a group, services are offered only
// in answer to a Find.
bool Someip_transport::has_offer_targets() const noexcept {
    return m_Net.sd_peer_address[0] != '\0' || m_SdGroupSocket.is_open();
}

std::vector<sockaddr_in6> Someip_transport::offer_targets() const {
    std::vector<sockaddr_in6> targets;
    if (m_Net.sd_peer_address[0] != '\0') targets.push_back(make_address(m_Net.sd_peer_address, m_Net.sd_peer_port));
    if (m_SdGroupSocket.is_open()) targets.push_back(m_SdGroup);
    return targets;
}

// Records the offer and when it is first due, and sends nothing itself. The endpoint is kept by
// shared pointer, so calls already under way can finish after a withdrawal.
void Someip_transport::on_offer(const std::shared_ptr<Service_endpoint>& endpoint) {
    const auto* deployment = deployment_of(endpoint->service_info());
    if (deployment == nullptr) {
        Log().LogWarn() << "SOME/IP: no deployment for" << endpoint->service_info().service_id.to_string();
        return;
    }
    // The first unasked offer follows a random initial wait, so that units starting together
    // do not all offer at once; the receive thread sends it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A maximum at or below the minimum means no random part, instead of an unsigned wrap to a
    // huge span.
    const auto span = m_Net.initial_delay_max_ms > m_Net.initial_delay_min_ms
                          ? m_Net.initial_delay_max_ms - m_Net.initial_delay_min_ms
                          : 0;
    // With 10 and 100 ms the span is 90, the remainder lies between 0 and 90, and the wait between
    // 10 and 100 ms.
    const auto wait = m_Net.initial_delay_min_ms + (span == 0 ? 0 : m_Random() % (span + 1));
    const auto first = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
    auto& offered = m_Offered[deployment->service_id];
    // Heard again while it lasts (offered twice, or met by a start as it is heard): the same offer,
    // whose Subscribes being answered are Acked and kept as on either side of it.
    const bool lasting = offered.life != nullptr;
    auto life = lasting ? std::move(offered.life) : std::make_shared<Offer_life>();
    // The generation tells two offers of the same service apart. A new offer gets the next number,
    // while one heard again keeps its own, so that a Subscribe in progress still finds it current.
    const auto generation = lasting ? offered.generation : ++m_OfferGeneration;
    // Puts the repetition count back to 0, so a service heard again also goes through its initial
    // wait and quick repetitions again.
    offered = Offered{deployment, endpoint, generation, first, 0, std::move(life)};
    if (has_offer_targets()) m_Schedule.due_at(first);
}

// Picks the due offers and sets their next time under the lock, then sends without it. With no
// target the due times are left untouched.
void Someip_transport::send_due_offers() {
    const auto targets = offer_targets();
    if (targets.empty()) return;
    std::vector<const someip::Service_deployment*> due;
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto& [id, o] : m_Offered) {
            if (o.next_offer > now) continue;
            due.push_back(o.deployment);
            // Used once the repetitions are spent. A period of 0 puts the next offer at the end of
            // time, so none is sent unasked after that.
            std::chrono::milliseconds delay(m_Net.cyclic_offer_ms);
            if (o.repetitions < m_Net.repetitions_max) {
                // The gap doubles with each repetition. With a base of 200 ms and a maximum of 3,
                // offers follow after 200, 400 and 800 ms and then at the cyclic period. The
                // 64-bit operand and the cap of 20 on the shift keep the result from overflowing.
                delay = std::chrono::milliseconds(std::uint64_t{m_Net.repetitions_base_delay_ms}
                                                  << std::min(o.repetitions, 20U));
                ++o.repetitions;
            }
            // Measured from now, so a late send never shortens the next gap.
            o.next_offer = delay.count() == 0 ? std::chrono::steady_clock::time_point::max() : now + delay;
        }
    }
    // m_Mutex is free again here. send_offers() takes m_SdSendMutex and then m_Mutex, so calling
    // it with m_Mutex held would deadlock.
    for (const auto& to : targets) send_offers(to, due, m_Net.offer_ttl_s);
}

// Withdraws one service: its entry and subscriptions leave the maps together, its sinks are ended,
// and only then does the StopOffer go out, so no event follows it. A service that is not offered
// sends nothing.
void Someip_transport::on_stop_offer(const cpp_binding::Service_info& info) {
    const auto* deployment = deployment_of(info);
    if (deployment == nullptr) return;
    std::vector<std::unique_ptr<Subscription>> ended;
    std::shared_ptr<Offer_life> life;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto offered = m_Offered.find(deployment->service_id);
        if (offered == m_Offered.end()) return;
        life = std::move(offered->second.life);
        m_Offered.erase(offered);
        for (auto it = m_Subscriptions.begin(); it != m_Subscriptions.end();) {
            // Taken before the entry may be erased, because forget_locked() invalidates the
            // iterator it is given.
            const auto next = std::next(it);
            if (std::get<0>(it->first) == deployment->service_id) ended.push_back(forget_locked(it));
            it = next;
        }
    }
    ended.clear();
    life->end();  // waits for an event being sent
    send_stop_offers({deployment});
}

// TTL 0 turns the offers into StopOffers. They go to the peers that have sent unicast discovery
// messages, and to the configured peer and the group. The addresses are copied first, as sending
// takes the mutex again.
void Someip_transport::send_stop_offers(const std::vector<const someip::Service_deployment*>& services) {
    if (services.empty()) return;
    std::vector<sockaddr_in6> peers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [key, p] : m_SdPeers) {
            if (p.hears_stop_offer) peers.push_back(p.address);
        }
    }
    for (const auto& target : offer_targets()) peers.push_back(target);
    for (const auto& peer : peers) {
        send_offers(peer, services, 0);
    }
}

// Each destination has its own session counter. Those of the group and the configured peer live
// outside m_SdPeers, so they are not lost when idle peers are evicted. Call it with m_Mutex held
// and use the reference no longer than that, since a later eviction can remove the peer.
someip::Session_counter& Someip_transport::session_to(const sockaddr_in6& to) {
    if (m_SdGroupSocket.is_open() && same_endpoint(to, m_SdGroup)) return m_GroupSession;
    if (m_Net.sd_peer_address[0] != '\0' &&
        same_endpoint(to, make_address(m_Net.sd_peer_address, m_Net.sd_peer_port))) {
        return m_SdPeerSession;
    }
    return peer_locked(to).session;
}

// Finds or creates the record of a peer. Those without subscriptions stand in m_IdlePeers from the
// longest unheard to the newest, and their number is bounded; those with subscriptions are not in
// the list and cannot be evicted.
Someip_transport::Sd_peer& Someip_transport::peer_locked(const sockaddr_in6& endpoint) {
    const auto key = endpoint_key(endpoint);
    const auto it = m_SdPeers.find(key);
    if (it != m_SdPeers.end()) {
        // Heard again: the newest of those that hold nothing.
        if (it->second.subscriptions == 0) m_IdlePeers.splice(m_IdlePeers.end(), m_IdlePeers, it->second.idle);
        return it->second;
    }
    auto& peer = m_SdPeers[key];
    peer.address = endpoint;
    peer.idle = m_IdlePeers.insert(m_IdlePeers.end(), key);
    // The new peer is at the back, so the one at the front is the one unheard for longest. Its
    // session counter and restart history go with it, and it counts as new when heard again.
    if (m_IdlePeers.size() > max_sd_peers) {
        m_SdPeers.erase(m_IdlePeers.front());
        m_IdlePeers.pop_front();
    }
    return peer;
}

// Adjusts how many subscriptions a peer holds, and moves it off or onto the idle list as the count
// leaves or reaches 0.
void Someip_transport::hold_locked(const Endpoint_key& sd, int change) {
    const auto it = m_SdPeers.find(sd);
    if (it == m_SdPeers.end()) return;  // none is kept without its peer
    auto& peer = it->second;
    // The first subscription takes the peer off the list. From here peer.idle points at nothing
    // valid until the count is back to 0, so it may be used only while the count is 0.
    if (change > 0 && peer.subscriptions++ == 0) {
        m_IdlePeers.erase(peer.idle);
    } else if (change < 0 && peer.subscriptions > 0 && --peer.subscriptions == 0) {
        // Returns as the newest idle peer, which may in turn push out the oldest one.
        peer.idle = m_IdlePeers.insert(m_IdlePeers.end(), sd);
        if (m_IdlePeers.size() > max_sd_peers) {
            m_SdPeers.erase(m_IdlePeers.front());
            m_IdlePeers.pop_front();
        }
    }
}

// Makes sure the peer exists before it is held, because hold_locked() quietly ignores an unknown
// one and the count would then be missing.
void Someip_transport::keep_locked(const Subscription_key& key, Remote_subscription subscription,
                                   const sockaddr_in6& sdEndpoint) {
    (void)peer_locked(sdEndpoint);  // held while the subscription lasts
    // Copied now, as the subscription is moved from on the next line.
    const auto sd = subscription.sd;
    m_Subscriptions[key] = std::move(subscription);
    hold_locked(sd, +1);
}

// Removes a subscription from the books and returns the object, which callers let go only after
// m_Mutex is released. The iterator is invalid afterwards.
std::unique_ptr<Subscription> Someip_transport::forget_locked(
    std::map<Subscription_key, Remote_subscription>::iterator it) {
    auto subscription = std::move(it->second.subscription);
    hold_locked(it->second.sd, -1);
    m_Subscriptions.erase(it);
    // Tells decide_waiting() to try the waiting Subscribes in its next pass without waiting for
    // their deadlines.
    m_PlaceFreed = true;
    return subscription;
}

void Someip_transport::send_sd(const someip::Sd_message& message, const sockaddr_in6& to) {
    std::lock_guard<std::mutex> sending(m_SdSendMutex);
    send_sd_locked(message, to);
}

// Expects m_SdSendMutex held and m_Mutex free. Drawing the number and sending under one hold of
// the send mutex makes session numbers leave in the order they were drawn, which receivers rely on
// to detect restarts.
void Someip_transport::send_sd_locked(const someip::Sd_message& message, const sockaddr_in6& to) {
    someip::Sd_message m = message;
    someip::Header h;
    h.service_id = someip::sd_service_id;
    h.method_id = someip::sd_method_id;
    h.interface_version = 0x01;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::notification);
    bool wrapped = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto& session = session_to(to);
        h.session_id = session.next();
        wrapped = session.wrapped();
    }
    // The reboot flag stays set until the counter for this destination has wrapped. Both were read
    // under one lock, so the flag belongs to this session number. The flags of the passed message
    // are replaced.
    m.flags = static_cast<std::uint8_t>((wrapped ? 0 : someip::sd_flag_reboot) | someip::sd_flag_unicast);
    // Sent without m_Mutex, so a slow socket does not hold up threads that only need the maps.
    m_Sd.send_to(someip::encode_message(h, someip::encode_sd_payload(m)), to);
}

// Sends offers, or StopOffers when the TTL is 0, split over as many messages as needed. The list
// is taken by value because withdrawn services are removed from it first.
void Someip_transport::send_offers(const sockaddr_in6& to, std::vector<const someip::Service_deployment*> services,
                                   std::uint32_t ttl) {
    if (services.empty() || !m_Sd.is_open()) return;
    std::lock_guard<std::mutex> sending(m_SdSendMutex);
    if (ttl != 0) {
        // Taken as due or asked for a while ago: an offer withdrawn since then (its StopOffer sent,
        // or waiting for this lock to be sent) does not leave after it.
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase_if(services, [&](const someip::Service_deployment* s) {
            const auto it = m_Offered.find(s->service_id);
            return it == m_Offered.end() || it->second.deployment != s;
        });
    }
    // Header, flags and the two array lengths, then the one IPv6 endpoint option all entries share.
    constexpr std::size_t fixed = someip::header_size + 12 + 24;
    // The header takes 16 bytes, so the fixed part is 52. What remains up to the message bound is
    // divided by the entry size, rounded down.
    constexpr std::size_t per_message = (max_sd_message_bytes - fixed) / someip::sd_entry_size;
    static_assert(per_message > 0);
    // Five services at two per message would go out as 2, 2 and 1. Each message repeats the
    // endpoint option, since entries can refer only to options of their own message.
    for (std::size_t first = 0; first < services.size(); first += per_message) {
        someip::Sd_message m;
        m.options.push_back(someip::ipv6_endpoint(m_LocalAddress, m_Service.local_port()));
        for (std::size_t i = first; i < std::min(services.size(), first + per_message); ++i) {
            someip::Sd_entry e;
            e.type = static_cast<std::uint8_t>(someip::Entry_type::offer_service);
            // One option from the first run: the endpoint above, which every entry of this message
            // shares.
            e.count_first = 1;
            e.service_id = services[i]->service_id;
            e.instance_id = services[i]->instance_id;
            e.major_version = services[i]->major_version;
            e.minor_version = services[i]->minor_version;
            e.ttl = ttl;
            m.entries.push_back(e);
        }
        send_sd_locked(m, to);
    }
}

// Counts each case but logs only the first one, whatever its kind, so the counter is the figure to
// go by.
void Someip_transport::malformed(const char* what, const char* outcome) {
    const auto count = ++m_Counters.malformed;
    if (!m_MalformedLogged.exchange(true)) {
        Log().LogWarn() << "SOME/IP: malformed" << outcome << what << "count" << count;
    }
}

void Someip_transport::answered(const char* what) {
    const auto count = ++m_Counters.errors_answered;
    if (!m_AnsweredLogged.exchange(true)) {
        Log().LogWarn() << "SOME/IP: answered with an error:" << what << "count" << count;
    }
}

void Someip_transport::handle_sd_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from) {
    handle_sd(datagram, from, false);
}

// Handles discovery messages from the unicast and the group socket alike. A bad length drops the
// whole datagram, a bad message only itself, and an entry with bad option references only that
// entry.
void Someip_transport::handle_sd(std::span<const std::uint8_t> datagram, const sockaddr_in6& from, bool viaGroup) {
    if (viaGroup && same_endpoint(from, m_Sd.local_address())) return;  // our own offer, looped back
    const auto messages = someip::parse_datagram(datagram);
    if (!messages) {
        malformed("length");
        return;
    }
    for (const auto& msg : *messages) {
        if (msg.header.service_id != someip::sd_service_id || msg.header.method_id != someip::sd_method_id ||
            msg.header.protocol_version != someip::protocol_version ||
            msg.header.message_type != static_cast<std::uint8_t>(someip::Message_type::notification)) {
            malformed("not an SD message");
            continue;
        }
        const auto sd = someip::parse_sd_payload(msg.payload);
        if (!sd) {
            malformed("SD entries or options");
            continue;
        }
        // Before its entries: the Subscribes of a new life are new ones.
        heard_sd(msg.header, sd->flags, from, viaGroup);
        // Gathered over all entries of the message, so two Finds that match the same service lead
        // to one offer of it.
        std::vector<const someip::Service_deployment*> answer;
        for (const auto& e : sd->entries) {
            const auto options = sd->options_of(e);
            if (!options) {  // an error of this entry alone
                malformed("options past the options array", "SD entry ignored:");
                continue;
            }
            if (e.type == static_cast<std::uint8_t>(someip::Entry_type::find_service)) {
                std::lock_guard<std::mutex> lock(m_Mutex);
                for (const auto& [id, o] : m_Offered) {
                    const auto* s = o.deployment;
                    // Each field matches by its wildcard or by the exact value. One Find for any
                    // service can therefore select everything on offer.
                    if ((e.service_id == someip::any_service || e.service_id == id) &&
                        (e.instance_id == someip::any_instance || e.instance_id == s->instance_id) &&
                        (e.major_version == someip::any_major || e.major_version == s->major_version) &&
                        (e.minor_version == someip::any_minor || e.minor_version == s->minor_version) &&
                        std::find(answer.begin(), answer.end(), s) == answer.end()) {
                        answer.push_back(s);
                    }
                }
            } else if (e.type == static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup)) {
                // The subscriber's UDP endpoint.
                const someip::Sd_option* endpoint = nullptr;
                // If several options match, the last one counts. If none does, the pointer stays
                // null and the Subscribe is answered with a Nack.
                for (const auto* o : *options) {
                    if (o->type == static_cast<std::uint8_t>(someip::Option_type::ipv6_endpoint) &&
                        o->l4_protocol == someip::l4_udp)
                        endpoint = o;
                }
                (void)handle_subscribe(e, endpoint, from, nullptr);
            }
        }
        // To the sender, unless it asked on the group and cannot receive unicast.
        const bool toGroup = viaGroup && (sd->flags & someip::sd_flag_unicast) == 0;
        send_offers(toGroup ? m_SdGroup : from, answer, m_Net.offer_ttl_s);
    }
}

// Checks whether the sender has restarted and, if so, ends what its earlier life held. A unicast
// message also records the sender as a peer; a group message only looks one up.
void Someip_transport::heard_sd(const someip::Header& header, std::uint8_t flags, const sockaddr_in6& from,
                                bool viaGroup) {
    const auto sd = endpoint_key(from);
    std::vector<std::unique_ptr<Subscription>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        Sd_peer* peer = nullptr;
        if (viaGroup) {
            // One not kept holds nothing that its restart would end.
            const auto it = m_SdPeers.find(sd);
            if (it != m_SdPeers.end()) peer = &it->second;
        } else {
            peer = &peer_locked(from);
            peer->hears_stop_offer = true;  // members of the group hear it there
        }
        // Unicast and group messages are numbered separately by their sender, so each has its own
        // watch. With a shared one, unicast session 9 followed by group session 4 would look like
        // a restart.
        if (peer == nullptr || !(viaGroup ? peer->group : peer->unicast).restarted(header.session_id, flags)) return;
        // What its earlier life held ends as at its StopSubscribe; its Subscribes still waiting
        // are dropped unanswered.
        if (peer->subscriptions > 0) {
            for (auto it = m_Subscriptions.begin(); it != m_Subscriptions.end();) {
                const auto next = std::next(it);
                if (it->second.sd == sd) ended.push_back(forget_locked(it));
                it = next;
            }
        }
        forget_waiting_locked([&](const Waiting& w) { return same_endpoint(w.from, from); });
    }
    if (!ended.empty()) {
        // Counts one restart, however many subscriptions it ended.
        count_ended(m_Counters.peer_restarts, 1, "subscriptions ended: their subscriber's SD endpoint restarted");
    }
}

// Decides one Subscribe or StopSubscribe. `waiting` is null when it comes from the network and
// points to the queued record when decide_waiting() tries it again. The steps are: look up the
// offer, check the sender, check the bounds, send Ack or Nack, then subscribe at the service.
// m_Mutex is released between them, so the offer is checked again before the Ack and before the
// subscription is kept.
Someip_transport::Admission Someip_transport::handle_subscribe(const someip::Sd_entry& e,
                                                               const someip::Sd_option* endpoint,
                                                               const sockaddr_in6& from, const Waiting* waiting,
                                                               std::chrono::steady_clock::time_point now) {
    // The reply repeats the ids, counter and TTL of the request, and only the TTL tells Ack from
    // Nack. The option references are cleared because the reply carries no options.
    someip::Sd_entry reply = e;
    reply.type = static_cast<std::uint8_t>(someip::Entry_type::subscribe_eventgroup_ack);
    reply.index_first = reply.index_second = reply.count_first = reply.count_second = 0;
    reply.initial_data_requested = false;

    std::shared_ptr<Service_endpoint> service;
    const someip::Field_deployment* field = nullptr;
    std::uint8_t major = 0;
    std::uint64_t generation = 0;
    std::shared_ptr<Offer_life> life;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Offered.find(e.service_id);
        // Instance and major version must match exactly; the wildcards a Find may use are not
        // accepted here.
        if (it != m_Offered.end() && (e.instance_id == it->second.deployment->instance_id) &&
            e.major_version == it->second.deployment->major_version) {
            field = it->second.deployment->field_by_eventgroup(e.eventgroup_id);
            service = it->second.endpoint;
            major = it->second.deployment->major_version;
            generation = it->second.generation;
            life = it->second.life;
        }
    }
    // A subscription is identified by service, event group and the endpoint that receives the
    // events, not by the discovery endpoint that asked for it.
    const Subscription_key key{e.service_id, e.eventgroup_id,
                               endpoint ? endpoint->address : std::array<std::uint8_t, 16>{},
                               endpoint ? endpoint->port : 0};
    const auto sender = address_bytes(from);
    // Events go only where the subscriber itself is: an option naming another address would
    // let any peer point our notifications at a third party (or end its subscriptions).
    const bool foreign = endpoint != nullptr && m_Net.check_subscriber_address && endpoint->address != sender;
    if (e.ttl == 0) {  // StopSubscribeEventgroup: no answer
        if (foreign) {
            count_beyond(m_Counters.foreign_endpoints, 1,
                         "refused: endpoint option not the sender's address (StopSubscribe ignored)");
            return Admission::answered;
        }
        // Declared before the lock, so it is destroyed after the lock is released.
        std::unique_ptr<Subscription> ended;
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Subscriptions.find(key);
        if (it != m_Subscriptions.end()) ended = forget_locked(it);
        // One still waiting is not taken any more.
        if (endpoint != nullptr)
            forget_waiting_locked([&](const Waiting& w) { return same_subscriber(w, e, *endpoint); });
        return Admission::answered;
    }
    const auto nack = [&] {
        reply.ttl = 0;
        someip::Sd_message m;
        m.entries.push_back(reply);
        send_sd(m, from);
    };
    if (service == nullptr || field == nullptr || endpoint == nullptr) {
        nack();
        return Admission::answered;
    }
    if (foreign) {
        count_beyond(m_Counters.foreign_endpoints, 1, "refused: endpoint option not the sender's address (Nack)");
        nack();
        return Admission::answered;
    }
    const auto expiry = someip::expiry_of(now, e.ttl);
    const auto sd = endpoint_key(from);
    bool renewed = false;
    bool full = false;
    bool fullForSender = false;
    bool waits = false;
    std::vector<Probe> probes;
    {
        // A renewal is taken whatever the bounds; a new subscription only within them.
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Subscriptions.find(key);
        // A known key only gets a new expiry and, if needed, a new owner. The sink already
        // registered goes on unchanged.
        if (it != m_Subscriptions.end()) {
            it->second.expiry = expiry;
            renewed = true;
            if (it->second.sd != sd) {
                // Renewed by the subscriber's new life from another SD endpoint: that one's
                // restart ends it now, no longer the earlier one's.
                (void)peer_locked(from);
                // The new owner is held before the old one is released, because a release may
                // evict an idle peer and this one must not be it.
                hold_locked(sd, +1);
                hold_locked(it->second.sd, -1);
                it->second.sd = sd;
            }
        } else if (m_Subscriptions.size() >= m_MaxSubscriptions) {
            full = true;
        } else if (subscriptions_of_locked(e.service_id, e.eventgroup_id, sender) >= max_subscriptions_per_address) {
            fullForSender = true;
        }
        // A new Subscribe over a bound is not refused at once: it may wait while existing
        // subscribers are probed, in case one of them is gone. One that is being retried is not
        // queued here, as decide_waiting() puts it back itself.
        if ((full || fullForSender) && waiting == nullptr) waits = wait_locked(e, *endpoint, from, full, now, probes);
    }
    if (m_SubscribeHook) m_SubscribeHook(Subscribe_step::looked_up);
    if (waits) {
        send_probes(probes);
        return Admission::waiting;
    }
    if (full || fullForSender) {
        // A retry that still finds no place stays in the queue until its deadline has passed;
        // after that it gets a Nack.
        if (waiting != nullptr && now < waiting->deadline) return Admission::waiting;
        ++m_Counters.errors_answered;
        count_beyond(m_Counters.subscriptions_refused, 1,
                     full ? "refused: subscriptions at their bound in all (Nack)"
                          : "refused: subscriptions of the event group at the bound of their address (Nack)");
        nack();
        return Admission::answered;
    }
    {
        // Looked up a while ago: a service withdrawn since (its StopOffer sent, or waiting for this
        // lock to be sent), even one offered again by the same port, is answered as one not
        // offered, so that no Ack follows its StopOffer.
        std::lock_guard<std::mutex> sending(m_SdSendMutex);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // TTL 0 turns the prepared Ack into a Nack. The send mutex is held from this check to
            // the send, so a StopOffer cannot slip in between.
            if (!offer_current_locked(e.service_id, generation)) reply.ttl = 0;
        }
        someip::Sd_message answer;
        answer.entries.push_back(reply);
        send_sd_locked(answer, from);
    }
    // The Ack has left by now, so a value delivered while subscribing below comes after it. A
    // renewal has its sink already and needs nothing more.
    if (reply.ttl == 0 || renewed) return Admission::answered;
    if (m_SubscribeHook) m_SubscribeHook(Subscribe_step::acked);

    // The sink runs on the notifying thread; it only sends, while the offer it was Acked on lasts
    // (the service may send its first value, or any, once that offer has ended).
    auto subscription = service->subscribe(
        field->binding_event,
        sink_to(life, to_sockaddr(endpoint->address, endpoint->port), major, field->event_id, e.service_id));
    // The service gave no subscription, so there is nothing to keep. The Ack is not taken back.
    if (!subscription) return Admission::answered;
    {
        // Kept only while the offer it was made on lasts: stop() or a StopOffer may have withdrawn
        // it meanwhile (and the port offered itself again), and ended the subscriptions it found.
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (offer_current_locked(e.service_id, generation)) {
            keep_locked(key, Remote_subscription{expiry, std::move(subscription), sender, sd}, from);
            return Admission::answered;
        }
    }
    subscription.reset();  // without the lock, as every subscription ends
    return Admission::answered;
}

// Builds the function that turns an event into a notification for one endpoint. It shares
// ownership of the offer's life, so the mutex in it remains valid even if the sink is called after
// the offer is gone.
Event_sink Someip_transport::sink_to(const std::shared_ptr<Offer_life>& life, const sockaddr_in6& to,
                                     std::uint8_t major, std::uint16_t eventId, std::uint16_t serviceId) {
    return [this, life, to, major, eventId, serviceId](const ox::com::runtime::Serialized_payload& payload) {
        // Held during the send, so ending the life waits for it, while several events can go out
        // in parallel. The transport is used only after `ended` is found false, and stop() ends
        // the life of each offer it still has.
        std::shared_lock<std::shared_mutex> lasting(life->mutex);
        if (life->ended) return;
        someip::Header h;
        h.service_id = serviceId;
        h.method_id = eventId;
        h.session_id = ++m_NotifySession;
        // Session id 0 is skipped: after 65535 the 16-bit value is 0, and the second increment
        // gives 1.
        if (h.session_id == 0) h.session_id = ++m_NotifySession;
        h.interface_version = major;
        h.message_type = static_cast<std::uint8_t>(someip::Message_type::notification);
        const std::span<const std::uint8_t> bytes(payload.first, payload.last);
        m_Service.send_to(someip::encode_message(h, bytes), to);
    };
}

// Queues a Subscribe that found no place and returns false if its queue is full too, which leads
// to a Nack. There are two kinds of queue: one for the bound on all subscriptions, and a round per
// event group and address for the bound of that address. Probes are collected here and sent by the
// caller without the lock.
bool Someip_transport::wait_locked(const someip::Sd_entry& e, const someip::Sd_option& endpoint,
                                   const sockaddr_in6& from, bool atTotal, std::chrono::steady_clock::time_point now,
                                   std::vector<Probe>& probes) {
    Waiting subscribe{e, endpoint, from, now + probe_wait, atTotal};
    auto& waiting =
        atTotal ? m_WaitingAtTotal : m_Rounds[Round_key{e.service_id, e.eventgroup_id, address_bytes(from)}];
    // The same subscriber asking again takes the place it has.
    const auto again =
        std::find_if(waiting.begin(), waiting.end(), [&](const Waiting& w) { return same_subscriber(w, e, endpoint); });
    if (again != waiting.end()) {
        // The entry and sender are refreshed but the old deadline stays, so asking again does not
        // put off the decision.
        subscribe.deadline = again->deadline;
        *again = subscribe;
        return true;
    }
    // Bounds the queues themselves, so a flood of Subscribes cannot make them grow without limit.
    if (waiting.size() >= (atTotal ? max_waiting_at_total : max_subscriptions_per_address)) return false;
    if (atTotal) {
        // A sweep probes subscriptions of all services, so a new one starts only if none is
        // running and the last began at least a second ago. Without a sweep the Subscribe keeps
        // its ordinary deadline.
        if (!m_SweepNext && now - m_SweepBegan >= std::chrono::seconds(1)) {
            m_SweepNext = Subscription_key{};  // from the first
            m_SweepBegan = now;
        }
        // Decided once the sweep has tried them all.
        if (m_SweepNext) subscribe.deadline = std::chrono::steady_clock::time_point::max();
    } else if (waiting.empty()) {
        // A round begins: the address's places of the event group are tried now.
        const Subscription_key first{e.service_id, e.eventgroup_id, std::array<std::uint8_t, 16>{}, 0};
        const auto address = address_bytes(from);
        // The zero address and port make the smallest key of this event group, so the walk begins
        // at its first subscription and stops when the service or group changes.
        for (auto it = m_Subscriptions.lower_bound(first);
             it != m_Subscriptions.end() && std::get<0>(it->first) == e.service_id &&
             std::get<1>(it->first) == e.eventgroup_id;
             ++it) {
            if (it->second.sender != address) continue;
            if (auto probe = probe_of_locked(it->first)) probes.push_back(std::move(*probe));
        }
    } else {
        // The probes went out when the round began, so those who join later share its deadline and
        // send no probes of their own.
        subscribe.deadline = waiting.front().deadline;
    }
    waiting.push_back(subscribe);
    return true;
}

// The discovery endpoint that asked is left out on purpose of the comparison: the same event
// endpoint in the same event group is one subscriber, whoever asked for it.
bool Someip_transport::same_subscriber(const Waiting& w, const someip::Sd_entry& e, const someip::Sd_option& endpoint) {
    return w.entry.service_id == e.service_id && w.entry.eventgroup_id == e.eventgroup_id &&
           w.endpoint.address == endpoint.address && w.endpoint.port == endpoint.port;
}

// Removes the matching Subscribes from both kinds of queue without an answer. Rounds that become
// empty are erased, so m_Rounds does not fill up with addresses that no longer wait.
void Someip_transport::forget_waiting_locked(const std::function<bool(const Waiting&)>& which) {
    for (auto it = m_Rounds.begin(); it != m_Rounds.end();) {
        std::erase_if(it->second, which);
        it = it->second.empty() ? m_Rounds.erase(it) : std::next(it);
    }
    std::erase_if(m_WaitingAtTotal, which);
}

// Prepares a probe of one existing subscription from its key alone. There is none if the service
// is not offered or has no such event group.
std::optional<Someip_transport::Probe> Someip_transport::probe_of_locked(const Subscription_key& key) {
    const auto offered = m_Offered.find(std::get<0>(key));
    if (offered == m_Offered.end()) return std::nullopt;
    const auto& deployment = *offered->second.deployment;
    const auto* field = deployment.field_by_eventgroup(std::get<1>(key));
    if (field == nullptr) return std::nullopt;
    return Probe{offered->second.endpoint, field->binding_event,
                 sink_to(offered->second.life, to_sockaddr(std::get<2>(key), std::get<3>(key)),
                         deployment.major_version, field->event_id, deployment.service_id)};
}

// The temporary subscription ends with the statement. If nobody listens at the endpoint, the event
// may come back as unreachable; end_unreachable() then removes the subscription, and the place it
// frees lets a waiting Subscribe in.
void Someip_transport::send_probes(std::vector<Probe>& probes) {
    // A subscription of its own for as long as it takes the current value: that goes to the
    // probed endpoint alone.
    for (auto& probe : probes) (void)probe.service->subscribe(probe.binding_event, std::move(probe.sink));
}

// Advances a running sweep, then retries the waiting Subscribes if any has a reason. Probes and
// retries run after the lock is released, because both paths take it again.
void Someip_transport::decide_waiting(std::chrono::steady_clock::time_point now) {
    std::vector<Probe> probes;
    std::vector<Waiting> again;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_SweepNext) {
            // Resumes by key and not by a stored iterator, so the sweep goes on correctly when
            // subscriptions, even the next one, have ended since the last pass.
            auto it = m_Subscriptions.lower_bound(*m_SweepNext);
            for (std::size_t n = 0; it != m_Subscriptions.end() && n < probes_per_pass; ++it, ++n) {
                if (auto probe = probe_of_locked(it->first)) probes.push_back(std::move(*probe));
            }
            if (it == m_Subscriptions.end()) {
                m_SweepNext.reset();
                // Those waiting for the sweep had no real deadline. They get one now, which leaves
                // time for the last probes to bounce; a deadline that is already earlier is kept.
                for (auto& w : m_WaitingAtTotal) w.deadline = std::min(w.deadline, now + probe_wait);
            } else {
                m_SweepNext = it->first;
            }
        }
        // One freed place or one passed deadline is enough to retry all of them. Those that are
        // not due and still find no place are put back.
        bool due = m_PlaceFreed;
        for (const auto& [round, waiting] : m_Rounds) {
            for (const auto& w : waiting) due = due || w.deadline <= now;
        }
        for (const auto& w : m_WaitingAtTotal) due = due || w.deadline <= now;
        // The flag is cleared before the retries, so a place freed while they run leads to another
        // round in the next pass. The queues are emptied because each retry either settles its
        // Subscribe or returns it.
        if (due) {
            // In the order they came, those of an address's bound first.
            m_PlaceFreed = false;
            for (auto& [round, waiting] : m_Rounds) again.insert(again.end(), waiting.begin(), waiting.end());
            again.insert(again.end(), m_WaitingAtTotal.begin(), m_WaitingAtTotal.end());
            m_Rounds.clear();
            m_WaitingAtTotal.clear();
        }
    }
    send_probes(probes);
    for (const auto& w : again) {
        // The non-null record marks this as a retry. If it must go on waiting, it returns to the
        // queue it came from with its deadline unchanged.
        if (handle_subscribe(w.entry, &w.endpoint, w.from, &w, now) != Admission::waiting) continue;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (w.at_total) {
            m_WaitingAtTotal.push_back(w);
        } else {
            m_Rounds[Round_key{w.entry.service_id, w.entry.eventgroup_id, address_bytes(w.from)}].push_back(w);
        }
    }
}

void Someip_transport::end_unreachable() {
    const auto gone = m_Service.take_unreachable(max_errors_per_pass);
    if (gone.empty()) return;
    // A set, since several events to one endpoint may have bounced and the subscriptions need to
    // be searched only once.
    std::set<Endpoint_key> endpoints;
    for (const auto& g : gone) endpoints.insert(endpoint_key(g));
    std::vector<std::unique_ptr<Subscription>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Subscriptions.begin(); it != m_Subscriptions.end();) {
            const auto next = std::next(it);
            // Compares the event endpoint in the key, not the discovery endpoint, and so ends the
            // subscriptions of that endpoint in all event groups.
            if (endpoints.count({std::get<2>(it->first), std::get<3>(it->first)}) != 0) {
                ended.push_back(forget_locked(it));
            }
            it = next;
        }
    }
    if (!ended.empty()) {
        count_ended(m_Counters.unreachable, ended.size(), "subscriptions ended: their endpoint is unreachable");
    }
}

// The generation check catches a service that was withdrawn and offered again: the id is found,
// but the number differs.
bool Someip_transport::offer_current_locked(std::uint16_t serviceId, std::uint64_t generation) const {
    const auto it = m_Offered.find(serviceId);
    return it != m_Offered.end() && it->second.generation == generation;
}

// Counts by the address that sent the Subscribe, which can differ from the endpoint's address when
// that check is turned off in the deployment.
std::size_t Someip_transport::subscriptions_of_locked(std::uint16_t serviceId, std::uint16_t eventgroupId,
                                                      const std::array<std::uint8_t, 16>& sender) const {
    // The event group's subscriptions are next to each other in the map, sorted by endpoint.
    std::size_t count = 0;
    const Subscription_key first{serviceId, eventgroupId, std::array<std::uint8_t, 16>{}, 0};
    for (auto it = m_Subscriptions.lower_bound(first);
         it != m_Subscriptions.end() && std::get<0>(it->first) == serviceId && std::get<1>(it->first) == eventgroupId;
         ++it) {
        if (it->second.sender == sender) ++count;
    }
    return count;
}

// Answers only requests and returns false for anything else, so that an error or a notification
// never draws an error in reply. The ids and session are copied from the request, so the caller
// can match the answer.
bool Someip_transport::send_error(const someip::Header& request, someip::Return_code code, const sockaddr_in6& to) {
    if (request.message_type != static_cast<std::uint8_t>(someip::Message_type::request)) return false;
    someip::Header h = request;
    h.protocol_version = someip::protocol_version;
    h.message_type = static_cast<std::uint8_t>(someip::Message_type::error);
    h.return_code = static_cast<std::uint8_t>(code);
    m_Service.send_to(someip::encode_message(h, {}), to);
    return true;
}

// Whether the sender gets an answer decides which counter goes up: answered for a request,
// malformed for everything else.
void Someip_transport::refuse(const someip::Header& request, someip::Return_code code, const char* what,
                              const sockaddr_in6& from) {
    if (send_error(request, code, from)) {
        answered(what);
    } else {
        malformed(what);
    }
}

// Checks each message in turn for protocol version, service, method, interface version and message
// type, and the first failure picks the answer. What passes is handed to the service endpoint with
// a callback that sends the reply later, perhaps from another thread.
void Someip_transport::handle_service_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from) {
    std::size_t total = 0;
    const auto messages = someip::parse_datagram(datagram, max_messages_per_datagram, total);
    if (!messages) {
        malformed("length");
        return;
    }
    if (total > messages->size()) {
        static_assert(max_messages_per_datagram == 64, "the text below names the bound");
        count_beyond(m_Counters.messages_dropped, total - messages->size(),
                     "dropped: messages past the first 64 of a datagram");
    }
    for (const auto& msg : *messages) {
        const auto& h = msg.header;
        if (h.protocol_version != someip::protocol_version) {
            refuse(h, someip::Return_code::wrong_protocol_version, "protocol version", from);
            continue;
        }
        std::shared_ptr<Service_endpoint> service;
        const someip::Service_deployment* deployment = nullptr;
        {
            // Copies the endpoint pointer and releases the lock, so the call runs without it. The
            // shared pointer keeps the endpoint alive if the service is withdrawn meanwhile.
            std::lock_guard<std::mutex> lock(m_Mutex);
            const auto it = m_Offered.find(h.service_id);
            if (it != m_Offered.end()) {
                service = it->second.endpoint;
                deployment = it->second.deployment;
            }
        }
        if (service == nullptr) {
            refuse(h, someip::Return_code::unknown_service, "unknown service", from);
            continue;
        }
        // A method id is a field's Get or its Set; each goes to its own binding method.
        std::uint16_t bindingMethod = someip::no_binding;
        // Getters are looked up first, so an id found as both would be taken as a Get. A field
        // without a binding for the operation ends as an unknown method, just like an id that is
        // not found.
        if (const auto* getter = deployment->field_by_getter(h.method_id)) {
            bindingMethod = getter->binding_method;
        } else if (const auto* setter = deployment->field_by_setter(h.method_id)) {
            bindingMethod = setter->binding_setter;
        }
        if (bindingMethod == someip::no_binding) {
            refuse(h, someip::Return_code::unknown_method, "unknown method", from);
            continue;
        }
        if (h.interface_version != deployment->major_version) {
            refuse(h, someip::Return_code::wrong_interface_version, "interface version", from);
            continue;
        }
        // Only requests go further. As send_error() would not answer other types either, they are
        // just counted.
        if (h.message_type != static_cast<std::uint8_t>(someip::Message_type::request)) {
            malformed("message type");
            continue;
        }
        // The call holds its place in the bounds until its reply callback is gone (answered, or
        // dropped unanswered); beyond them it is dropped unanswered, so that a flood costs this
        // thread no more than the count.
        auto slot = m_Calls->acquire(from, msg.payload.size());
        // The sender hears nothing and has to rely on its own timeout.
        if (!slot) {
            count_beyond(m_Counters.calls_dropped, 1, "dropped: calls beyond the bounds of calls waiting for a worker");
            continue;
        }
        // Copied because the payload is a view into the receive buffer, which the next datagram
        // overwrites while the call may still be running.
        auto buffer = std::make_shared<std::vector<std::uint8_t>>(msg.payload.begin(), msg.payload.end());
        // A handler may answer after the transport stopped or was destroyed: through the gate.
        cpp_binding::Reply_callback reply = [replies = m_Replies, h, from, slot = std::move(slot)](
                                                std::uint8_t code, ox::com::runtime::Serialized_payload payload) {
            // Starting from the request header keeps the service, method, client and session ids
            // by which the caller matches its reply.
            someip::Header r = h;
            r.message_type =
                static_cast<std::uint8_t>(code == 0 ? someip::Message_type::response : someip::Message_type::error);
            r.return_code = code;
            const bool unreadable = code == cpp_binding::kReturnCodeMalformedRequest;
            if (unreadable) {
                // The binding could not read the payload; its own code is no SOME/IP code.
                r.return_code = static_cast<std::uint8_t>(someip::Return_code::malformed_message);
            }
            const std::span<const std::uint8_t> bytes(payload.first, payload.last);
            // Only a success carries a payload; with any other code the body is empty, even if the
            // handler supplied one. The message is built before the gate, which is then held only
            // for the send.
            const auto message = someip::encode_message(r, code == 0 ? bytes : std::span<const std::uint8_t>{});
            replies->pass([&](Someip_transport& transport) {
                if (unreadable) transport.answered("payload");
                transport.m_Service.send_to(message, from);
            });
        };
        if (!service->call_remote_method(bindingMethod, h.session_id,
                                         ox::com::runtime::make_payload(0, std::move(buffer)), std::move(reply))) {
            // The message is known to be a request here, so the error is sent and counted, without
            // a log line.
            if (send_error(h, someip::Return_code::not_ready, from)) ++m_Counters.errors_answered;
        }
    }
}

std::size_t Someip_transport::subscribes_waiting() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::size_t n = m_WaitingAtTotal.size();
    for (const auto& [round, waiting] : m_Rounds) n += waiting.size();
    return n;
}

// Expired subscriptions go first, so the places they free can be given to waiting Subscribes in
// the same pass.
void Someip_transport::run_timers(std::chrono::steady_clock::time_point now) {
    expire_subscriptions(now);
    decide_waiting(now);
    send_due_offers();
}

void Someip_transport::expire_subscriptions(std::chrono::steady_clock::time_point now) {
    std::vector<std::unique_ptr<Subscription>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (auto it = m_Subscriptions.begin(); it != m_Subscriptions.end();) {
            const auto next = std::next(it);
            // The moment of expiry itself counts as expired. The subscriptions are destroyed when
            // the function returns, after the inner block has released the lock.
            if (it->second.expiry <= now) ended.push_back(forget_locked(it));
            it = next;
        }
    }
}

// The earliest time at which the timers have work, or the maximum if there is none. While a sweep
// runs it is the minimum, so the next pass is due immediately.
std::chrono::steady_clock::time_point Someip_transport::next_due_locked() const {
    auto due = std::chrono::steady_clock::time_point::max();
    for (const auto& [key, s] : m_Subscriptions) due = std::min(due, s.expiry);
    // A sweep at the bound in all goes on at once; the waiting are decided at their deadlines.
    if (m_SweepNext) due = std::chrono::steady_clock::time_point::min();
    for (const auto& [round, waiting] : m_Rounds) {
        for (const auto& w : waiting) due = std::min(due, w.deadline);
    }
    for (const auto& w : m_WaitingAtTotal) due = std::min(due, w.deadline);
    // Without a target no offer is sent unasked, however long it is due.
    if (has_offer_targets()) {
        for (const auto& [id, o] : m_Offered) due = std::min(due, o.next_offer);
    }
    return due;
}

// The buffer is larger than any UDP payload, so no datagram is cut short. It is reused for each
// one, and whatever must last longer has to be copied.
void Someip_transport::run() {
    std::vector<std::uint8_t> buffer(65536);
    while (m_Running) {
        // The thread outlives any one datagram: a throw (a provider's, or out of memory) drops it.
        try {
            receive_and_offer(buffer);
        } catch (const std::exception& e) {
            Log().LogError() << "SOME/IP: exception in the receive thread:" << e.what();
        } catch (...) {
            Log().LogError() << "SOME/IP: unknown exception in the receive thread";
        }
    }
}

// One pass: waits for a datagram, a wake-up or the planned time, handles what came in and then
// runs the timers. The timers also run when nothing was received.
void Someip_transport::receive_and_offer(std::vector<std::uint8_t>& buffer) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // An unopened group socket or wake-up descriptor (fd -1) is skipped by poll.
    pollfd fds[4] = {{m_Sd.fd(), POLLIN, 0},
                     {m_Service.fd(), POLLIN, 0},
                     {m_SdGroupSocket.fd(), POLLIN, 0},
                     {m_Schedule.fd(), POLLIN, 0}};
    bool received = false;
    while (m_Running) {
        Clock::time_point pass;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Due times are read and the plan is made under one lock. A time entered by another
            // thread is therefore either in this plan or comes after it, when it can wake the
            // poll.
            pass = m_Schedule.plan(start, next_due_locked());
        }
        const int timeout = Pass_schedule::timeout_ms(Clock::now(), pass);
        const auto polled = os::Call(Log(), "poll", [&] { return os::CurrentApi().poll(fds, 4, timeout); }, {EINTR});
        if (polled.value <= 0) break;  // the planned pass (or an interrupted wait)
        if ((fds[3].revents & POLLIN) != 0) m_Schedule.drain();
        // Takes any event, not just POLLIN, because poll reports POLLERR without being asked and
        // bounced notifications show up that way.
        received = (fds[0].revents | fds[1].revents | fds[2].revents) != 0;
        if (received) break;
        // Woken by another thread: plan again from the same start.
    }
    if (received) {
        // What the service socket sent that bounced, before its next datagram: the Subscribes
        // waiting for it are decided in this pass.
        if ((fds[1].revents & POLLERR) != 0) end_unreachable();
        sockaddr_in6 from{};
        // At most one datagram is read from each socket per pass, so a busy socket cannot starve
        // the others or the timers.
        if ((fds[0].revents & POLLIN) != 0) {
            const std::size_t n = m_Sd.receive_waiting(buffer, from);
            if (n > 0) handle_sd_datagram(std::span<const std::uint8_t>(buffer.data(), n), from);
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const std::size_t n = m_Service.receive_waiting(buffer, from);
            if (n > 0) handle_service_datagram(std::span<const std::uint8_t>(buffer.data(), n), from);
        }
        if ((fds[2].revents & POLLIN) != 0) {
            const std::size_t n = m_SdGroupSocket.receive_waiting(buffer, from);
            if (n > 0) handle_sd(std::span<const std::uint8_t>(buffer.data(), n), from, true);
        }
    }
    run_timers(Clock::now());
}

}  // namespace rk::com::transport

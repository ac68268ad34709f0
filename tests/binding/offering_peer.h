// A small SOME/IP service provider on ::1 for the tests and benchmarks of the proxy side over
// UDP: it answers FindService with offers of its instances, acknowledges subscriptions, sends
// notifications to its subscribers, records requests and answers them (echo, an error code, or
// not at all), and can withdraw its offers (StopOffer) or fall silent (a provider killed).
#ifndef TSRO_TESTS_BINDING_OFFERING_PEER_H
#define TSRO_TESTS_BINDING_OFFERING_PEER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "rk/com/someip/deployment.h"
#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_transport.h"

namespace proxy_test {

// One background thread reads both sockets and answers, while the test thread steers the peer and
// sends notifications. State shared between them is either atomic or guarded by `m_Mutex`, which
// is released before anything is sent: callers copy the endpoints first. `m_SdSendMutex` is
// separate and is held during a send, but the two are never held together.
class Offering_peer {
public:
    using Bytes = std::vector<std::uint8_t>;
    // A request as it arrived. The payload is a copy, because the receive buffer is overwritten by
    // the next datagram.
    struct Request {
        rk::com::someip::Header header;
        Bytes payload;
    };
    // `none` still records the request and just sends nothing back, which lets a test run into a
    // client's timeout.
    enum class Reply : std::uint8_t { echo, error, none };

    Offering_peer(std::uint16_t serviceId, std::vector<std::uint16_t> instances, std::uint32_t ttl = 1)
        : m_Service(serviceId), m_Instances(std::move(instances)), m_Ttl(ttl) {
        // Port 0 lets the system choose free ports, so several peers can run side by side; tests
        // read the choice from `sd_port`.
        m_Sd.open("::1", 0);
        m_Data.open("::1", 0);
        // Started last, when both sockets are open and all members are initialised, since `run`
        // uses them at once.
        m_Thread = std::thread([this] { run(); });
    }
    ~Offering_peer() {
        // The loop looks at the flag between receives, so the join takes a few milliseconds. No
        // StopOffer is sent; clients see the peer vanish.
        m_Running = false;
        m_Thread.join();
    }

    std::uint16_t sd_port() const { return m_Sd.local_port(); }
    rk::com::transport::Udp_socket& data_socket() { return m_Data; }

    // StopOffer to the SD peers that found us, and no more answers.
    void stop_offer() {
        // Cleared before the offers are withdrawn, so that a FindService handled after this point
        // is not answered with a fresh offer.
        m_Offering = false;
        std::vector<sockaddr_in6> peers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            peers = m_SdPeers;
            m_Subscribers.clear();
        }
        // A lifetime of 0 is what turns an offer entry into a StopOffer.
        for (const auto& peer : peers) send_offers(peer, 0);
    }
    // Nobody is told, and the subscribers are kept: requests are still recorded and `notify` still
    // sends, but finds, subscriptions and requests get no answer.
    void go_silent() { m_Offering = false; }
    // Sends nothing by itself; the next FindService is the first to be answered. Use `restart` to
    // announce the return.
    void offer_again() { m_Offering = true; }
    // A new subscriber of the event group is sent this value first (as a field's current value).
    void set_initial_value(std::uint16_t eventgroup, std::uint16_t eventId, Bytes payload) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Replaces an earlier value for the group. Endpoints already subscribed are not sent it.
        m_Initial[eventgroup] = {eventId, std::move(payload)};
    }

    // Killed and started again from the same endpoints: what it held of its earlier life is gone,
    // its SD session ids begin at 1 again, and (with `announce`) its first message offers to those
    // that found it, as a new life's offers would reach them on the group; without, it answers
    // what comes first.
    void restart(bool announce = true) {
        std::vector<sockaddr_in6> peers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // The known SD peers are kept, since they are the ones to announce to. Recorded
            // requests, the count of subscribe entries and the initial values survive as well, so
            // a test can go on counting across the restart.
            peers = m_SdPeers;
            m_Subscribers.clear();
        }
        {
            std::lock_guard<std::mutex> sending(m_SdSendMutex);
            // `send_sd` increments before use, so the next message carries session id 1.
            m_SdSession = 0;
        }
        m_Offering = true;
        if (!announce) return;
        for (const auto& peer : peers) send_offers(peer, m_Ttl);
    }

    // The code matters for `Reply::error` alone; an echo goes out with return code 0.
    void set_reply(Reply reply, std::uint8_t code = 0) {
        m_Reply = reply;
        m_Code = code;
    }

    // To every subscriber of the event group, from `from` (the data socket by default).
    std::size_t notify(std::uint16_t eventgroup, std::uint16_t eventId, const Bytes& payload,
                       rk::com::transport::Udp_socket* from = nullptr) {
        // Collected under the lock and sent after it, so the receiving thread is not held up by
        // socket calls. The return value is the number of endpoints addressed, 0 if the group has
        // no subscriber; it says nothing about arrival.
        std::vector<sockaddr_in6> to;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            for (const auto& [key, endpoint] : m_Subscribers) {
                if (key.first == eventgroup) to.push_back(endpoint);
            }
        }
        for (const auto& endpoint : to) send_notification(eventId, payload, endpoint, from);
        return to.size();
    }

    std::size_t subscribers(std::uint16_t eventgroup) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::size_t n = 0;
        // The key's first half is the event group and its second the subscriber's port, so this
        // counts endpoints, not subscribe messages.
        for (const auto& [key, endpoint] : m_Subscribers) n += key.first == eventgroup ? 1U : 0U;
        return n;
    }
    // Counts each subscribe entry that was read: renewals, unsubscriptions and those ignored while
    // silent included. The difference between two readings therefore shows whether a client
    // renews.
    std::size_t subscribe_entries() const { return m_SubscribeEntries; }

    bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // `n` counts from the peer's construction, as the list only grows. If enough requests are
        // there already it returns at once; after the timeout it returns false.
        return m_Arrived.wait_for(lock, timeout, [&] { return m_Requests.size() >= n; });
    }
    std::vector<Request> requests() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    void run() {
        // Larger than the largest UDP datagram, so none is cut off. Both sockets share it, which
        // is why each datagram is handled completely before the next receive.
        std::vector<std::uint8_t> buffer(65536);
        while (m_Running) {
            sockaddr_in6 from{};
            // This wait paces the loop. The data socket is then polled without waiting, so a
            // request may lie there for up to about 5 ms before it is read.
            std::size_t n = m_Sd.receive(buffer, from, std::chrono::milliseconds(5));
            if (n > 0) handle_sd({buffer.data(), n}, from);
            n = m_Data.receive(buffer, from, std::chrono::milliseconds(0));
            if (n > 0) handle_data({buffer.data(), n}, from);
        }
    }

    void send_notification(std::uint16_t eventId, const Bytes& payload, const sockaddr_in6& to,
                           rk::com::transport::Udp_socket* from = nullptr) {
        rk::com::someip::Header h;
        h.service_id = m_Service;
        h.method_id = eventId;
        // Atomic because both threads send notifications: the test through `notify`, the
        // background thread for initial values. The count runs across all events and subscribers.
        h.session_id = ++m_Session;
        h.interface_version = 1;
        h.message_type = static_cast<std::uint8_t>(rk::com::someip::Message_type::notification);
        (from != nullptr ? *from : m_Data).send_to(rk::com::someip::encode_message(h, payload), to);
    }

    void send_sd(const rk::com::someip::Sd_message& message, const sockaddr_in6& to) {
        rk::com::someip::Sd_message m = message;
        // The reboot flag is set on each message, not just on the first of a life. A client can
        // thus tell a restart by the session id falling back, as in 7 followed by 1.
        m.flags = rk::com::someip::sd_flag_reboot | rk::com::someip::sd_flag_unicast;
        rk::com::someip::Header h;
        h.service_id = rk::com::someip::sd_service_id;
        h.method_id = rk::com::someip::sd_method_id;
        h.interface_version = 1;
        h.message_type = static_cast<std::uint8_t>(rk::com::someip::Message_type::notification);
        // Numbered and sent in one step: one lower than the last would read as a restart.
        std::lock_guard<std::mutex> sending(m_SdSendMutex);
        h.session_id = ++m_SdSession;
        m_Sd.send_to(rk::com::someip::encode_message(h, rk::com::someip::encode_sd_payload(m)), to);
    }

    void send_offers(const sockaddr_in6& to, std::uint32_t ttl) {
        rk::com::someip::Sd_message m;
        std::array<std::uint8_t, 16> address{};
        // The offer leaves from the SD socket but names the data socket's address and port, which
        // is where clients are to send their requests.
        std::memcpy(address.data(), &m_Data.local_address().sin6_addr, 16);
        m.options.push_back(rk::com::someip::ipv6_endpoint(address, m_Data.local_port()));
        for (const auto instance : m_Instances) {
            rk::com::someip::Sd_entry e;
            e.type = static_cast<std::uint8_t>(rk::com::someip::Entry_type::offer_service);
            // One endpoint option serves all the entries: with two instances the message has two
            // entries that each refer to the same option.
            e.count_first = 1;
            e.service_id = m_Service;
            e.instance_id = instance;
            e.major_version = 1;
            e.ttl = ttl;
            m.entries.push_back(e);
        }
        send_sd(m, to);
    }

    // Handles discovery on the background thread. A datagram that cannot be parsed is dropped
    // whole, while a message without a valid SD payload is skipped and the ones after it are still
    // read.
    void handle_sd(std::span<const std::uint8_t> datagram, const sockaddr_in6& from) {
        const auto messages = rk::com::someip::parse_datagram(datagram);
        if (!messages) return;
        for (const auto& msg : *messages) {
            const auto sd = rk::com::someip::parse_sd_payload(msg.payload);
            if (!sd) continue;
            for (const auto& e : sd->entries) {
                // 0xFFFF is the SD wildcard for any service. The instance asked for is not looked
                // at: the answer offers all of the peer's instances.
                if (e.type == static_cast<std::uint8_t>(rk::com::someip::Entry_type::find_service) &&
                    (e.service_id == m_Service || e.service_id == 0xFFFF)) {
                    {
                        std::lock_guard<std::mutex> lock(m_Mutex);
                        // Remembered even while silent, so that a later `restart` can reach this
                        // client. A client that asks twice is listed twice and gets later
                        // announcements twice.
                        m_SdPeers.push_back(from);
                    }
                    if (m_Offering) send_offers(from, m_Ttl);
                } else if (e.type == static_cast<std::uint8_t>(rk::com::someip::Entry_type::subscribe_eventgroup)) {
                    ++m_SubscribeEntries;
                    const auto options = sd->options_of(e);
                    // Without an endpoint there is nowhere to send notifications, so the entry is
                    // passed over without an answer, as it is while the peer is silent.
                    if (!options || options->empty() || !m_Offering) continue;
                    const auto* o = options->front();
                    // Notifications go to the endpoint named in the option, whereas the
                    // acknowledgement goes back to the sender of the SD message. The two usually
                    // differ in port.
                    sockaddr_in6 endpoint{};
                    endpoint.sin6_family = AF_INET6;
                    std::memcpy(&endpoint.sin6_addr, o->address.data(), 16);
                    endpoint.sin6_port = htons(o->port);
                    bool fresh = false;
                    std::optional<std::pair<std::uint16_t, Bytes>> initial;
                    {
                        std::lock_guard<std::mutex> lock(m_Mutex);
                        if (e.ttl == 0) {
                            // A lifetime of 0 ends the subscription. Erasing one that is not there
                            // does nothing.
                            m_Subscribers.erase({e.eventgroup_id, o->port});
                        } else {
                            // `second` is true for a new key and false if an entry was
                            // overwritten, which is how a first subscription is told from a
                            // renewal. The key leaves out the address, so subscribers of a group
                            // are told apart by port.
                            fresh = m_Subscribers.insert_or_assign({e.eventgroup_id, o->port}, endpoint).second;
                            const auto it = m_Initial.find(e.eventgroup_id);
                            // Copied while locked, as `set_initial_value` may replace it before it
                            // is sent.
                            if (it != m_Initial.end()) initial = it->second;
                        }
                    }
                    // An unsubscription is not acknowledged.
                    if (e.ttl == 0) continue;
                    rk::com::someip::Sd_message ack;
                    // Starting from the received entry returns its ids, event group and lifetime
                    // unchanged, by which the client matches the answer to its subscription.
                    auto a = e;
                    a.type = static_cast<std::uint8_t>(rk::com::someip::Entry_type::subscribe_eventgroup_ack);
                    // The acknowledgement carries no options, so the references copied from the
                    // subscription would point at nothing.
                    a.index_first = a.count_first = 0;
                    ack.entries.push_back(a);
                    // Sent before the initial value, so the client is told of the subscription
                    // first and then gets the data.
                    send_sd(ack, from);
                    // A renewal is not sent the value again.
                    if (fresh && initial) send_notification(initial->first, initial->second, endpoint);
                }
            }
        }
    }

    void handle_data(std::span<const std::uint8_t> datagram, const sockaddr_in6& from) {
        const auto messages = rk::com::someip::parse_datagram(datagram);
        if (!messages) return;
        for (const auto& msg : *messages) {
            // Other message types are neither recorded nor answered, so `wait_requests` does not
            // count them.
            if (msg.header.message_type != static_cast<std::uint8_t>(rk::com::someip::Message_type::request)) continue;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                // Recorded before the reply is sent, so a test that has received its answer also
                // finds the request in `requests`.
                m_Requests.push_back(Request{msg.header, Bytes(msg.payload.begin(), msg.payload.end())});
            }
            m_Arrived.notify_all();
            // A silent peer gets this far too: the request is on record, but the client hears
            // nothing.
            if (m_Reply == Reply::none || !m_Offering) continue;
            // The copied header keeps the client's request ids, without which it could not match
            // the reply to its call. Only the message type and return code are changed.
            auto h = msg.header;
            const bool echo = m_Reply == Reply::echo;
            h.message_type = static_cast<std::uint8_t>(echo ? rk::com::someip::Message_type::response
                                                            : rk::com::someip::Message_type::error);
            h.return_code = echo ? 0 : m_Code.load();
            // An error reply has an empty payload; an echo returns the request's bytes as they
            // came.
            m_Data.send_to(rk::com::someip::encode_message(h, echo ? msg.payload : std::span<const std::uint8_t>{}),
                           from);
        }
    }

    const std::uint16_t m_Service;
    const std::vector<std::uint16_t> m_Instances;
    const std::uint32_t m_Ttl;
    rk::com::transport::Udp_socket m_Sd;
    rk::com::transport::Udp_socket m_Data;
    // This flag and the atomics after it are set by the test thread and read by the background
    // thread without a lock, so a change takes effect with the next message handled.
    std::atomic<bool> m_Running{true};
    std::atomic<bool> m_Offering{true};
    std::atomic<Reply> m_Reply{Reply::echo};
    std::atomic<std::uint8_t> m_Code{0};
    std::atomic<std::uint16_t> m_Session{0};
    std::mutex m_SdSendMutex;
    std::uint16_t m_SdSession{0};  // guarded by m_SdSendMutex
    std::atomic<std::size_t> m_SubscribeEntries{0};
    // Mutable so that the const getters can lock it.
    mutable std::mutex m_Mutex;
    std::condition_variable m_Arrived;
    std::vector<sockaddr_in6> m_SdPeers;                                            // guarded by m_Mutex
    std::map<std::pair<std::uint16_t, std::uint16_t>, sockaddr_in6> m_Subscribers;  // guarded by m_Mutex
    std::map<std::uint16_t, std::pair<std::uint16_t, Bytes>> m_Initial;             // guarded by m_Mutex
    std::vector<Request> m_Requests;                                                // guarded by m_Mutex
    // Joined in the destructor's body, before the members it uses are destroyed.
    std::thread m_Thread;
};

// The sample interface's deployment: field i has Get 0x0001+i, Set 0x0101+i, event 0x8001+i and
// event group 0x0001+i; `guards` lacks Get and event.
inline constexpr std::uint16_t kSampleServiceId = 0x4F01;
// clang-format off
inline constexpr rk::com::someip::Field_deployment kSampleFields[] = {
    {"guards",  rk::com::someip::no_binding, rk::com::someip::no_binding, 0x0001, 0x0101, 0x8001, 0x0001, 0},
    {"tariffs", 1,                           0,                           0x0002, 0x0102, 0x8002, 0x0002, 2},
};
// clang-format on
inline const rk::com::someip::Service_deployment kSampleDeployment[] = {
    {"tsro::test::consumedsample::ConsumedSample", "", kSampleServiceId, 0x0001, 1, 0, kSampleFields},
};

}  // namespace proxy_test

#endif  // TSRO_TESTS_BINDING_OFFERING_PEER_H

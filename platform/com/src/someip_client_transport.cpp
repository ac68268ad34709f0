#include "rk/com/transport/someip_client_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>

#include "os/os_call.h"
#include "rk/com/cpp_binding/proxy/client_port.h"
#include "rk/com/log/logger.h"
#include "rk/com/transport/pass_schedule.h"
#include "rk/com/transport/remote_instance.h"
#include "rk/com/transport/someip_client.h"

namespace rk::com::transport {

using Clock = std::chrono::steady_clock;
using cpp_binding::Subscription_state;
using namespace std::chrono_literals;

namespace {

bool same_endpoint(const sockaddr_in6& a, const sockaddr_in6& b) noexcept {
    return a.sin6_family == b.sin6_family && a.sin6_port == b.sin6_port &&
           std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof(a.sin6_addr)) == 0;
}

// The SD endpoint FindService goes to, and those whose offers are taken (the settings' list, or
// the former), as they parse now: the interface of a scoped address is looked up by its name.
struct Sd_endpoints {
    sockaddr_in6 find_to{};
    std::vector<sockaddr_in6> providers;
};

Sd_endpoints sd_endpoints_of(const Someip_client_settings& settings) {
    Sd_endpoints endpoints;
    endpoints.find_to = make_address(settings.sd_address, settings.sd_port);
    for (const auto& provider : settings.provider_sd_endpoints) {
        endpoints.providers.push_back(make_address(provider.address, provider.port));
    }
    if (settings.provider_sd_endpoints.empty()) endpoints.providers.push_back(endpoints.find_to);
    return endpoints;
}

// False, with an error naming each, when an SD endpoint has no IPv6 address (an IPv4 literal, a
// typo, an interface that is not there): no offer could come from it, so that every offer of the
// real provider would be dropped as a stranger's.
bool usable(const Someip_client_settings& settings, const Sd_endpoints& endpoints) {
    bool all = true;
    const auto check = [&](const char* what, const std::string& address, std::uint16_t port,
                           const sockaddr_in6& parsed) {
        if (parsed.sin6_family == AF_INET6) return;
        log::runtime_logger().LogError() << "SOME/IP client:" << what << address << "port" << port
                                         << "not usable: no IPv6 address";
        all = false;
    };
    check("SD address", settings.sd_address, settings.sd_port, endpoints.find_to);
    for (std::size_t i = 0; i < settings.provider_sd_endpoints.size(); ++i) {
        const auto& provider = settings.provider_sd_endpoints[i];
        check("provider SD endpoint", provider.address, provider.port, endpoints.providers[i]);
    }
    return all;
}

// The instance id text of a SOME/IP instance, e.g. "0x0001".
std::string instance_text(std::uint16_t instanceId) {
    char text[8];
    std::snprintf(text, sizeof(text), "0x%04X", static_cast<unsigned>(instanceId));
    return text;
}

// Counts a dropped input; logs the first and then every power of two, so that a flood leaves a
// handful of lines.
void count_drop(std::atomic<std::uint64_t>& counter, const char* what) {
    const auto n = ++counter;
    if ((n & (n - 1U)) == 0U) {
        log::runtime_logger().LogWarn() << "SOME/IP client: dropped:" << what << "count" << n;
    }
}

using someip::expiry_of;

}  // namespace

class Someip_client_transport::Core final : public Client_datagram_sink, public std::enable_shared_from_this<Core> {
public:
    class Instance;
    using Key = std::pair<std::uint16_t, std::uint16_t>;  // service id, instance id
    using Actions = std::vector<std::function<void()>>;   // run once the mutex is released

    Core(std::shared_ptr<ox::com::runtime::Service_finder> finder, Someip_client_settings settings,
         std::span<const someip::Service_deployment> table)
        : m_Finder(std::move(finder)),
          m_Settings(std::move(settings)),
          m_Table(table),
          m_Providers(sd_endpoints_of(m_Settings).providers),
          m_ProviderSessions(m_Providers.size()),
          m_Client(m_Settings.sd_address, m_Settings.sd_port, m_Settings.local_address) {}

    void on_sd_entry(const someip::Sd_entry& entry, const Found_service& found) override;
    void on_notification(const someip::Header& header, std::span<const std::uint8_t> payload,
                         const sockaddr_in6& from) override;
    void on_response(const someip::Header& header, std::span<const std::uint8_t> payload,
                     const sockaddr_in6& from) override;
    void on_malformed(const char* what) override { count_drop(m_Counters.malformed, what); }
    void on_sd_message(const someip::Header& header, std::uint8_t flags, const sockaddr_in6& from) override;

    Remote_instance::Call_result call(Instance& instance, std::uint16_t methodIndex,
                                      const ox::com::runtime::Serialized_payload& request,
                                      cpp_binding::Reply_callback reply);
    void want(Instance& instance, std::uint16_t eventIndex, bool wanted);
    void search(const std::string& serviceId, bool started);
    void run_timers(Clock::time_point now);
    void end_all();
    // The receive thread: the time of its next pass, the last one having ended at `start`.
    Clock::time_point plan(Clock::time_point start);
    Pass_schedule& schedule() noexcept { return m_Schedule; }
    // Before the thread starts and after it ended.
    void open_schedule() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Schedule.open();
    }
    void close_schedule() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Schedule.close();
    }

    // Parses the SD endpoints again (the interface of a scoped address may have come up since the
    // construction) and uses them from now on; false, each unusable one logged, when one is not
    // usable. Only while the receive thread does not run.
    bool take_sd_endpoints() {
        auto endpoints = sd_endpoints_of(m_Settings);
        if (!usable(m_Settings, endpoints)) return false;
        m_Client.set_sd_peer(endpoints.find_to);
        m_Providers = std::move(endpoints.providers);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_ProviderSessions.assign(m_Providers.size(), someip::Sd_restart_watch{});
        return true;
    }
    Someip_client& client() noexcept { return m_Client; }
    Client_rx_counters& counters() noexcept { return m_Counters; }
    ox::com::runtime::Service_finder& finder() noexcept { return *m_Finder; }

private:
    struct Slot {
        std::weak_ptr<Instance> weak;
        std::shared_ptr<Instance> live;  // while offered
    };
    struct Pending {
        Key key;
        std::uint16_t method_id{0};
        cpp_binding::Reply_callback reply;
        Clock::time_point expiry;
    };
    struct Search {
        Clock::time_point next_find;
        std::chrono::milliseconds gap{100};
    };
    // An offer that waits for the end of its service's gap.
    struct Held {
        someip::Sd_entry entry;
        Found_service found;
        Clock::time_point received;
    };

    const someip::Service_deployment* row_of(std::uint16_t serviceId) const noexcept {
        for (const auto& row : m_Table) {
            if (row.service_id == serviceId) return &row;
        }
        return nullptr;
    }
    bool from_provider(const sockaddr_in6& sdEndpoint) const noexcept {
        return std::any_of(m_Providers.begin(), m_Providers.end(),
                           [&](const sockaddr_in6& provider) { return same_endpoint(provider, sdEndpoint); });
    }
    bool wanted_locked(const Key& key) const {
        const auto followed = m_Instances.find(key);
        return m_Searched.count(key.first) != 0 || (followed != m_Instances.end() && !followed->second.weak.expired());
    }
    // `received`: when the offer arrived (its TTL counts from then).
    void offer_locked(const someip::Sd_entry& entry, const Found_service& found, const someip::Service_deployment& row,
                      Actions& after, Clock::time_point received);
    // An offer or StopOffer of an instance not live: true when it waits (within its service's
    // gap), replaces or takes back a waiting offer, or is dropped; false when no gap holds it.
    bool hold_locked(const someip::Sd_entry& entry, const Found_service& found, Clock::time_point now);
    void end_offer_locked(const std::shared_ptr<Instance>& instance, Actions& after);
    // A loss by StopOffer or expiry: the next offers of the service wait for the gap.
    void lose_locked(const std::shared_ptr<Instance>& instance, Actions& after, Clock::time_point now);
    void subscribe_locked(Instance& instance, std::uint32_t ttl);
    std::shared_ptr<Instance> live_locked(const Key& key) const;
    // The earliest time at which run_timers has something to do.
    Clock::time_point next_due_locked() const;

    const std::shared_ptr<ox::com::runtime::Service_finder> m_Finder;
    const Someip_client_settings m_Settings;
    const std::span<const someip::Service_deployment> m_Table;
    std::vector<sockaddr_in6> m_Providers;  // set by the constructor, and by start() before the thread runs
    // Guarded by m_Mutex. What each provider's SD endpoint told of its session ids (one each: the
    // client hears them unicast only).
    std::vector<someip::Sd_restart_watch> m_ProviderSessions;
    Someip_client m_Client;
    Client_rx_counters m_Counters;
    std::mutex m_Mutex;
    std::map<std::uint16_t, Search> m_Searched;  // guarded by m_Mutex
    std::map<Key, Slot> m_Instances;             // guarded by m_Mutex
    std::map<std::uint16_t, Pending> m_Pending;  // guarded by m_Mutex; by session id
    // Guarded by m_Mutex. By service id: a loss within min_offer_gap_ms, and until when.
    std::map<std::uint16_t, Clock::time_point> m_Gaps;
    // Guarded by m_Mutex. The offers waiting for their service's gap, max_instances_per_service
    // at most of one service; none of an instance that has a live offer.
    std::map<Key, Held> m_Held;
    Pass_schedule m_Schedule;  // its plan guarded by m_Mutex
};

class Someip_client_transport::Core::Instance final : public Remote_instance {
public:
    Instance(std::weak_ptr<Core> core, cpp_binding::Service_info info, const someip::Service_deployment& row,
             std::uint16_t instanceId)
        : Remote_instance(std::move(info)), m_Row(&row), m_InstanceId(instanceId), m_Core(std::move(core)) {}

    Call_result call(std::uint16_t methodIndex, ox::com::runtime::Serialized_payload request,
                     cpp_binding::Reply_callback reply) override {
        const auto core = m_Core.lock();
        return core ? core->call(*this, methodIndex, request, std::move(reply)) : Call_result::not_available;
    }

    using Remote_instance::deliver;
    using Remote_instance::report_state;
    using Remote_instance::set_available;
    using Remote_instance::state_ticket;

    // Guarded by the core's mutex:
    struct Group {
        std::uint16_t event_index{0};
        bool acked{false};
    };
    const someip::Service_deployment* m_Row;
    std::uint16_t m_InstanceId;
    bool m_Offered{false};
    Found_service m_Offer;
    Clock::time_point m_Expiry;
    Clock::time_point m_LastOffer;
    Clock::time_point m_NextRenewal;
    Clock::time_point m_NextRefresh;
    ox::com::runtime::Service_handle m_Handle;  // of the live offer only
    std::map<std::uint16_t, Group> m_Groups;    // by event group id: the subscriptions wanted

protected:
    void event_wanted(std::uint16_t eventIndex) override {
        if (const auto core = m_Core.lock()) core->want(*this, eventIndex, true);
    }
    void event_unwanted(std::uint16_t eventIndex) override {
        if (const auto core = m_Core.lock()) core->want(*this, eventIndex, false);
    }

private:
    std::weak_ptr<Core> m_Core;
};

std::shared_ptr<Someip_client_transport::Core::Instance> Someip_client_transport::Core::live_locked(
    const Key& key) const {
    const auto it = m_Instances.find(key);
    return it == m_Instances.end() ? nullptr : it->second.live;
}

void Someip_client_transport::Core::subscribe_locked(Instance& instance, std::uint32_t ttl) {
    for (const auto& [group, state] : instance.m_Groups) m_Client.send_subscribe(instance.m_Offer, group, ttl);
}

void Someip_client_transport::Core::on_sd_entry(const someip::Sd_entry& entry, const Found_service& found) {
    const auto type = static_cast<someip::Entry_type>(entry.type);
    if (type != someip::Entry_type::offer_service && type != someip::Entry_type::subscribe_eventgroup_ack) {
        count_drop(m_Counters.unmatched, "SD entry for a server");
        return;
    }
    if (type == someip::Entry_type::offer_service && !from_provider(found.sd_endpoint)) {
        count_drop(m_Counters.not_a_provider, "offer from an SD endpoint that is not a provider's");
        return;
    }
    Actions after;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto* row = row_of(entry.service_id);
        const Key key{entry.service_id, entry.instance_id};
        // Entries of a searched service, and of an instance that a proxy still follows.
        if (row == nullptr || !wanted_locked(key) || entry.major_version != row->major_version) {
            count_drop(m_Counters.unmatched, "SD entry of a service not searched");
            return;
        }
        const auto now = Clock::now();
        const auto live = live_locked(key);
        if (type == someip::Entry_type::offer_service && !live && hold_locked(entry, found, now)) {
            return;
        }
        if (type == someip::Entry_type::offer_service && entry.ttl > 0) {
            offer_locked(entry, found, *row, after, now);
            // Live now, it replaces an offer of its SD endpoint that waited for the gap, so that a
            // StopOffer heard before the next timer pass ends both. Another provider's waits on.
            const auto held = m_Held.find(key);
            if (live_locked(key) && held != m_Held.end() &&
                same_endpoint(held->second.found.sd_endpoint, found.sd_endpoint)) {
                m_Held.erase(held);
            }
        } else if (!live) {
            count_drop(m_Counters.unmatched, "SD entry of an instance not offered");
            return;
        } else if (!same_endpoint(live->m_Offer.sd_endpoint, found.sd_endpoint)) {
            count_drop(m_Counters.foreign, "SD entry from another SD endpoint than the offer's");
            return;
        } else if (type == someip::Entry_type::offer_service) {
            lose_locked(live, after, now);  // StopOffer
        } else {
            const auto group = live->m_Groups.find(entry.eventgroup_id);
            if (group == live->m_Groups.end()) {
                count_drop(m_Counters.unmatched, "Ack of an event group not subscribed");
                return;
            }
            group->second.acked = entry.ttl > 0;
            const auto state = entry.ttl > 0 ? Subscription_state::subscribed : Subscription_state::not_subscribed;
            after.emplace_back([live, index = group->second.event_index, state] { live->report_state(index, state); });
        }
    }
    for (auto& action : after) action();
}

void Someip_client_transport::Core::on_sd_message(const someip::Header& header, std::uint8_t flags,
                                                  const sockaddr_in6& from) {
    const auto provider = std::find_if(m_Providers.begin(), m_Providers.end(),
                                       [&](const sockaddr_in6& p) { return same_endpoint(p, from); });
    if (provider == m_Providers.end()) return;  // its offers are not taken: nothing of it to end
    Actions after;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto& watch = m_ProviderSessions[static_cast<std::size_t>(provider - m_Providers.begin())];
        if (!watch.restarted(header.session_id, flags)) return;
        // Its earlier life's offers end as at its StopOffer (before this message's entries, which
        // are its new life's), and so do those that waited for a gap.
        std::vector<std::shared_ptr<Instance>> lost;
        for (const auto& [key, slot] : m_Instances) {
            if (slot.live && same_endpoint(slot.live->m_Offer.sd_endpoint, from)) lost.push_back(slot.live);
        }
        const auto now = Clock::now();
        for (const auto& instance : lost) lose_locked(instance, after, now);
        std::erase_if(m_Held, [&](const auto& held) { return same_endpoint(held.second.found.sd_endpoint, from); });
        if (!lost.empty()) {
            const auto n = ++m_Counters.provider_restarts;
            if ((n & (n - 1U)) == 0U) {
                log::runtime_logger().LogInfo() << "SOME/IP client: offers lost: their provider's SD endpoint restarted"
                                                << "count" << n;
            }
        }
    }
    for (auto& action : after) action();
}

bool Someip_client_transport::Core::hold_locked(const someip::Sd_entry& entry, const Found_service& found,
                                                Clock::time_point now) {
    const Key key{entry.service_id, entry.instance_id};
    const auto it = m_Held.find(key);
    if (entry.ttl == 0) {
        // A StopOffer from the waiting offer's SD endpoint takes it back, also when the gap has
        // just passed and no timer pass has taken the offer yet; any other is unmatched.
        if (it == m_Held.end() || !same_endpoint(it->second.found.sd_endpoint, found.sd_endpoint)) return false;
        m_Held.erase(it);
        return true;
    }
    const auto gap = m_Gaps.find(entry.service_id);
    if (gap == m_Gaps.end() || now >= gap->second) return false;
    if (it != m_Held.end()) {
        if (!same_endpoint(it->second.found.sd_endpoint, found.sd_endpoint) ||
            !same_endpoint(it->second.found.endpoint, found.endpoint)) {
            count_drop(m_Counters.offers_dropped, "offer of a held instance from another endpoint");
            return true;
        }
        it->second = Held{entry, found, now};
        return true;
    }
    std::size_t heldOfService = 0;
    for (const auto& [k, held] : m_Held) heldOfService += k.first == key.first ? 1U : 0U;
    if (heldOfService >= m_Settings.max_instances_per_service) {
        count_drop(m_Counters.offers_dropped, "offer beyond the instance limit");
        return true;
    }
    m_Held.emplace(key, Held{entry, found, now});
    return true;
}

void Someip_client_transport::Core::offer_locked(const someip::Sd_entry& entry, const Found_service& found,
                                                 const someip::Service_deployment& row, Actions& after,
                                                 Clock::time_point received) {
    if (found.endpoint.sin6_family != AF_INET6) {
        count_drop(m_Counters.malformed, "offer without a UDP endpoint");
        return;
    }
    const auto now = Clock::now();
    const Key key{entry.service_id, entry.instance_id};
    if (const auto live = live_locked(key)) {
        if (!same_endpoint(live->m_Offer.endpoint, found.endpoint) ||
            !same_endpoint(live->m_Offer.sd_endpoint, found.sd_endpoint)) {
            count_drop(m_Counters.offers_dropped, "offer of a live instance from another endpoint");
            return;
        }
        live->m_Expiry = expiry_of(received, entry.ttl);
        live->m_LastOffer = received;
        live->m_Offer.ttl = entry.ttl;
        return;
    }
    std::size_t liveOfService = 0;
    for (const auto& [k, slot] : m_Instances) liveOfService += (k.first == key.first && slot.live) ? 1U : 0U;
    if (liveOfService >= m_Settings.max_instances_per_service) {
        count_drop(m_Counters.offers_dropped, "offer beyond the instance limit");
        return;
    }
    auto& slot = m_Instances[key];
    auto instance = slot.weak.lock();
    if (!instance) {
        instance = std::make_shared<Instance>(
            weak_from_this(),
            cpp_binding::Service_info{ox::com::runtime::Service_id(std::string(row.service_id_text)),
                                      ox::com::runtime::Instance_id(instance_text(entry.instance_id))},
            row, entry.instance_id);
        slot.weak = instance;
    }
    slot.live = instance;
    instance->m_Offered = true;
    instance->m_Offer = found;
    instance->m_Expiry = expiry_of(received, entry.ttl);
    instance->m_LastOffer = received;
    instance->m_NextRefresh = now;
    instance->m_NextRenewal = now + std::chrono::milliseconds(m_Settings.subscription_ttl_s * 500U);
    instance->m_Handle = ox::com::runtime::Service_handle(instance, instance->service_info());
    std::vector<std::uint16_t> events;
    for (auto& [group, state] : instance->m_Groups) {
        state.acked = false;
        events.push_back(state.event_index);
    }
    // Made anew when an offer returns: a provider that restarted may hold it already (taken from a
    // renewal of its earlier life's), and sends its values only for a new subscription.
    for (const auto& [group, state] : instance->m_Groups) {
        m_Client.send_subscribe_anew(instance->m_Offer, group, m_Settings.subscription_ttl_s);
    }
    after.emplace_back([this, instance, handle = instance->m_Handle, events] {
        instance->set_available(true);
        for (const auto index : events) instance->report_state(index, Subscription_state::subscription_pending);
        m_Finder->offered(handle);
    });
}

void Someip_client_transport::Core::lose_locked(const std::shared_ptr<Instance>& instance, Actions& after,
                                                Clock::time_point now) {
    end_offer_locked(instance, after);
    if (m_Settings.min_offer_gap_ms > 0) {
        m_Gaps[instance->m_Row->service_id] = now + std::chrono::milliseconds(m_Settings.min_offer_gap_ms);
    }
}

void Someip_client_transport::Core::end_offer_locked(const std::shared_ptr<Instance>& instance, Actions& after) {
    instance->m_Offered = false;
    m_Instances[{instance->m_Row->service_id, instance->m_InstanceId}].live.reset();
    const Key key{instance->m_Row->service_id, instance->m_InstanceId};
    // The calls of the instance end through its ports (not_available); their replies are not
    // waited for here any more.
    std::erase_if(m_Pending, [&](const auto& entry) { return entry.second.key == key; });
    std::vector<std::uint16_t> events;
    for (auto& [group, state] : instance->m_Groups) {
        state.acked = false;
        events.push_back(state.event_index);
    }
    // The handle goes with the offer: it holds the instance, which must not hold it back.
    after.emplace_back([this, instance, handle = std::move(instance->m_Handle), events] {
        m_Finder->offer_ended(handle);
        for (const auto index : events) instance->report_state(index, Subscription_state::subscription_pending);
        instance->set_available(false);
    });
}

void Someip_client_transport::Core::on_notification(const someip::Header& header, std::span<const std::uint8_t> payload,
                                                    const sockaddr_in6& from) {
    std::shared_ptr<Instance> instance;
    std::uint16_t eventIndex = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        bool serviceLive = false;
        for (const auto& [key, slot] : m_Instances) {
            if (key.first != header.service_id || !slot.live) continue;
            serviceLive = true;
            if (same_endpoint(slot.live->m_Offer.endpoint, from)) {
                instance = slot.live;
                break;
            }
        }
        if (!instance) {
            count_drop(serviceLive ? m_Counters.foreign : m_Counters.unmatched,
                       serviceLive ? "notification from another endpoint than the offer's"
                                   : "notification of a service not offered");
            return;
        }
        if (header.interface_version != instance->m_Offer.major_version || header.return_code != 0) {
            count_drop(m_Counters.malformed, "notification with another interface version or a return code");
            return;
        }
        const someip::Field_deployment* field = nullptr;
        for (const auto& f : instance->m_Row->fields) {
            if (f.event_id == header.method_id && f.binding_event != someip::no_binding) field = &f;
        }
        if (field == nullptr || instance->m_Groups.count(field->eventgroup_id) == 0) {
            count_drop(m_Counters.unmatched, "notification of an event not subscribed");
            return;
        }
        eventIndex = field->binding_event;
    }
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(payload.begin(), payload.end());
    instance->deliver(eventIndex, ox::com::runtime::make_payload(0, std::move(buffer)));
}

void Someip_client_transport::Core::on_response(const someip::Header& header, std::span<const std::uint8_t> payload,
                                                const sockaddr_in6& from) {
    cpp_binding::Reply_callback reply;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Pending.find(header.session_id);
        if (it == m_Pending.end() || header.client_id != m_Client.client_id() ||
            header.service_id != it->second.key.first || header.method_id != it->second.method_id) {
            count_drop(m_Counters.unmatched, "reply to no request in progress");
            return;
        }
        const auto live = live_locked(it->second.key);
        if (!live || !same_endpoint(live->m_Offer.endpoint, from)) {
            count_drop(m_Counters.foreign, "reply from another endpoint than the offer's");
            return;
        }
        reply = std::move(it->second.reply);
        m_Pending.erase(it);
    }
    std::uint8_t code = header.return_code;
    if (header.message_type == static_cast<std::uint8_t>(someip::Message_type::error) && code == 0) {
        code = static_cast<std::uint8_t>(someip::Return_code::not_ok);  // an ERROR is never a success
    }
    // The runtime's own codes (not sent, no reply, abandoned, instance gone) come from the runtime
    // alone: from a provider they are a service's error like any other, code 0x8A.
    namespace runtime_code = cpp_binding::proxy::return_code;
    if (code == runtime_code::not_sent || code == runtime_code::no_reply || code == runtime_code::abandoned ||
        code == runtime_code::not_available) {
        code = 0x8A;
    }
    if (reply) {
        reply(code, ox::com::runtime::make_payload(
                        0, std::make_shared<std::vector<std::uint8_t>>(payload.begin(), payload.end())));
    }
}

Remote_instance::Call_result Someip_client_transport::Core::call(Instance& instance, std::uint16_t methodIndex,
                                                                 const ox::com::runtime::Serialized_payload& request,
                                                                 cpp_binding::Reply_callback reply) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!instance.m_Offered) return Remote_instance::Call_result::not_available;
    std::uint16_t methodId = 0;
    bool known = false;
    for (const auto& f : instance.m_Row->fields) {
        if (f.binding_method == methodIndex && f.binding_method != someip::no_binding) {
            methodId = f.getter_id;
            known = true;
        } else if (f.binding_setter == methodIndex && f.binding_setter != someip::no_binding) {
            methodId = f.setter_id;
            known = true;
        }
    }
    if (!known || m_Pending.size() >= m_Settings.max_pending_requests) {
        return Remote_instance::Call_result::not_sent;
    }
    const std::span<const std::uint8_t> bytes = request.first == nullptr
                                                    ? std::span<const std::uint8_t>()
                                                    : std::span<const std::uint8_t>(request.first, request.last);
    const auto session = m_Client.send_request(
        instance.m_Offer, methodId, bytes,
        [](std::uint16_t id, void* pending) {
            return static_cast<std::map<std::uint16_t, Pending>*>(pending)->count(id) != 0;
        },
        &m_Pending);
    const auto timeout = std::chrono::milliseconds(cpp_binding::proxy::Client_port::call_timeout_ms.load()) + 1s;
    const auto expiry = Clock::now() + timeout;
    m_Pending[session] =
        Pending{{instance.m_Row->service_id, instance.m_InstanceId}, methodId, std::move(reply), expiry};
    m_Schedule.due_at(expiry);
    return Remote_instance::Call_result::taken;
}

void Someip_client_transport::Core::want(Instance& instance, std::uint16_t eventIndex, bool wanted) {
    const someip::Field_deployment* field = nullptr;
    for (const auto& f : instance.m_Row->fields) {
        if (f.binding_event == eventIndex && f.binding_event != someip::no_binding) field = &f;
    }
    if (field == nullptr) {
        if (wanted) instance.report_state(eventIndex, Subscription_state::not_subscribed);
        return;
    }
    std::uint64_t ticket = 0;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (wanted) {
            instance.m_Groups[field->eventgroup_id] = Instance::Group{eventIndex, false};
        } else {
            instance.m_Groups.erase(field->eventgroup_id);
        }
        if (instance.m_Offered) {
            m_Client.send_subscribe(instance.m_Offer, field->eventgroup_id, wanted ? m_Settings.subscription_ttl_s : 0);
        }
        // Under the lock, before its Ack can be handled: the Ack's report is the newer one, even
        // when it is made first.
        if (wanted) ticket = instance.state_ticket();
    }
    if (wanted) instance.report_state(eventIndex, Subscription_state::subscription_pending, ticket);
}

void Someip_client_transport::Core::search(const std::string& serviceId, bool started) {
    for (const auto& row : m_Table) {
        if (row.service_id_text != serviceId) continue;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (started) {
            m_Searched[row.service_id] = Search{Clock::time_point::min(), 100ms};
            m_Schedule.due_at(Clock::time_point::min());
        } else {
            m_Searched.erase(row.service_id);
        }
    }
}

void Someip_client_transport::Core::run_timers(Clock::time_point now) {
    Actions after;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The offers that waited for their gap, if still of use: taken before a FindService goes out.
        for (auto it = m_Held.begin(); it != m_Held.end();) {
            const auto& [key, held] = *it;
            const auto gap = m_Gaps.find(key.first);
            if (gap != m_Gaps.end() && now < gap->second) {
                ++it;
                continue;
            }
            const auto* row = row_of(key.first);
            if (row != nullptr && wanted_locked(key) && !live_locked(key) &&
                expiry_of(held.received, held.entry.ttl) > now) {
                offer_locked(held.entry, held.found, *row, after, held.received);
            }
            it = m_Held.erase(it);
        }
        std::erase_if(m_Gaps, [&](const auto& gap) { return now >= gap.second; });
        for (auto& [serviceId, search] : m_Searched) {
            bool offered = false;
            for (const auto& [key, slot] : m_Instances) offered = offered || (key.first == serviceId && slot.live);
            if (offered || now < search.next_find) continue;
            const auto* row = row_of(serviceId);
            m_Client.send_find(serviceId, someip::any_instance, row->major_version);
            search.next_find = now + search.gap;
            search.gap = std::min<std::chrono::milliseconds>(search.gap * 2,
                                                             std::chrono::milliseconds(m_Settings.find_interval_ms));
        }
        const auto half_ttl = std::chrono::milliseconds(m_Settings.subscription_ttl_s * 500U);
        std::vector<std::shared_ptr<Instance>> expired;
        for (auto& [key, slot] : m_Instances) {
            const auto& live = slot.live;
            if (!live) continue;
            if (live->m_Expiry <= now) {
                expired.push_back(live);
                continue;
            }
            if (now >= live->m_NextRenewal) {
                subscribe_locked(*live, m_Settings.subscription_ttl_s);
                live->m_NextRenewal = now + half_ttl;
            }
            // No offer for half its TTL: ask the offering SD endpoint before the offer expires.
            const auto offerHalf = std::chrono::milliseconds(std::uint64_t{live->m_Offer.ttl} * 500U);
            if (now - live->m_LastOffer > offerHalf && now >= live->m_NextRefresh) {
                m_Client.send_find(key.first, key.second, live->m_Offer.major_version, &live->m_Offer.sd_endpoint);
                live->m_NextRefresh = now + std::max<std::chrono::milliseconds>(offerHalf / 2, 100ms);
            }
        }
        for (const auto& instance : expired) lose_locked(instance, after, now);
        std::erase_if(m_Pending, [&](const auto& entry) { return entry.second.expiry <= now; });
        std::erase_if(m_Instances, [](const auto& entry) { return !entry.second.live && entry.second.weak.expired(); });
    }
    for (auto& action : after) action();
}

Clock::time_point Someip_client_transport::Core::next_due_locked() const {
    auto due = Clock::time_point::max();
    for (const auto& [serviceId, search] : m_Searched) {
        bool offered = false;
        for (const auto& [key, slot] : m_Instances) offered = offered || (key.first == serviceId && slot.live);
        if (!offered) due = std::min(due, search.next_find);
    }
    for (const auto& [key, slot] : m_Instances) {
        const auto& live = slot.live;
        if (!live) continue;
        due = std::min({due, live->m_Expiry, live->m_NextRenewal});
        // The refresh: more than half the offer's TTL after the last offer, and not before its time.
        const auto offerHalf = std::chrono::milliseconds(std::uint64_t{live->m_Offer.ttl} * 500U);
        due = std::min(due, std::max(live->m_LastOffer + offerHalf + Clock::duration(1), live->m_NextRefresh));
    }
    for (const auto& [session, pending] : m_Pending) due = std::min(due, pending.expiry);
    for (const auto& [key, held] : m_Held) {
        const auto gap = m_Gaps.find(key.first);
        due = std::min(due, gap != m_Gaps.end() ? gap->second : Clock::time_point::min());
    }
    return due;
}

Clock::time_point Someip_client_transport::Core::plan(Clock::time_point start) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Schedule.plan(start, next_due_locked());
}

void Someip_client_transport::Core::end_all() {
    Actions after;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::vector<std::shared_ptr<Instance>> live;
        for (const auto& [key, slot] : m_Instances) {
            if (slot.live) live.push_back(slot.live);
        }
        for (const auto& instance : live) {
            subscribe_locked(*instance, 0);
            end_offer_locked(instance, after);
        }
        m_Searched.clear();
        m_Held.clear();
        m_Gaps.clear();
    }
    for (auto& action : after) action();
}

// ---- Someip_client_transport ----

Someip_client_transport::Someip_client_transport(std::shared_ptr<ox::com::runtime::Service_finder> finder,
                                                 Someip_client_settings settings,
                                                 std::span<const someip::Service_deployment> consumed)
    : m_Core(std::make_shared<Core>(std::move(finder), std::move(settings), consumed)) {}

Someip_client_transport::~Someip_client_transport() { stop(); }

bool Someip_client_transport::start() {
    if (!m_Running && !m_Core->take_sd_endpoints()) return false;
    if (!m_Core->client().ok() || m_Running.exchange(true)) {
        return m_Running && m_Core->client().ok();
    }
    m_Core->open_schedule();
    m_Thread = std::thread([this] { run(); });
    m_Core->finder().add_backend(this);
    log::runtime_logger().LogInfo() << "SOME/IP client on port" << m_Core->client().local_port();
    return true;
}

void Someip_client_transport::stop() {
    if (m_Running.exchange(false)) {
        m_Core->finder().remove_backend(this);
        m_Core->schedule().wake();
        if (m_Thread.joinable()) m_Thread.join();
        m_Core->close_schedule();
    }
    m_Core->end_all();  // also the offers taken without the thread (handle_datagram alone)
}

std::uint16_t Someip_client_transport::local_port() const noexcept { return m_Core->client().local_port(); }
const Client_rx_counters& Someip_client_transport::counters() const noexcept { return m_Core->counters(); }

void Someip_client_transport::search_started(const std::string& serviceId) { m_Core->search(serviceId, true); }
void Someip_client_transport::search_stopped(const std::string& serviceId) { m_Core->search(serviceId, false); }

void Someip_client_transport::handle_datagram(std::span<const std::uint8_t> datagram, const sockaddr_in6& from) {
    sort_client_datagram(datagram, from, *m_Core);
}

void Someip_client_transport::run_timers(std::chrono::steady_clock::time_point now) { m_Core->run_timers(now); }

bool Someip_client_transport::wait_for_pass() {
    const auto start = Clock::now();
    auto& schedule = m_Core->schedule();
    pollfd fds[2] = {{m_Core->client().socket_fd(), POLLIN, 0}, {schedule.fd(), POLLIN, 0}};
    while (m_Running) {
        const int timeout = Pass_schedule::timeout_ms(Clock::now(), m_Core->plan(start));
        const auto polled = tsro::os::Call(log::runtime_logger(), "poll",
                                           [&] { return tsro::os::CurrentApi().poll(fds, 2, timeout); }, {EINTR});
        if (polled.value <= 0) return false;  // the planned pass (or an interrupted wait)
        if ((fds[1].revents & POLLIN) != 0) schedule.drain();
        if (fds[0].revents != 0) return true;
        // Woken by another thread: plan again from the same start.
    }
    return false;
}

void Someip_client_transport::run() {
    std::vector<std::uint8_t> buffer(65536);
    while (m_Running) {
        // A throw (a sink's, or out of memory) drops the datagram; the thread goes on.
        try {
            if (wait_for_pass()) {
                sockaddr_in6 from{};
                const auto received = m_Core->client().receive_waiting(buffer, from);
                if (received > 0) handle_datagram(std::span<const std::uint8_t>(buffer.data(), received), from);
            }
            run_timers(Clock::now());
        } catch (const std::exception& e) {
            log::runtime_logger().LogError() << "SOME/IP client: exception in the receive thread:" << e.what();
        } catch (...) {
            log::runtime_logger().LogError() << "SOME/IP client: unknown exception in the receive thread";
        }
    }
}

}  // namespace rk::com::transport

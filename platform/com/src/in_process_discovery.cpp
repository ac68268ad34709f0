#include "in_process_discovery.h"

#include <algorithm>
#include <vector>

namespace rk::com::transport {

using cpp_binding::Subscription_state;

class In_process_discovery::Instance final : public Remote_instance {
public:
    using Remote_instance::Remote_instance;
    ~Instance() override { unbind(); }

    // A new offer: the wanted subscriptions are made on it.
    void bind(const std::shared_ptr<Service_endpoint>& endpoint) {
        std::map<std::uint16_t, std::unique_ptr<Subscription>> old;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Endpoint = endpoint;
            ++m_Offer;
            old.swap(m_Subscriptions);
        }
        old.clear();
        set_available(true);
        for (const auto index : wanted_events()) subscribe_on_endpoint(index);
    }

    void unbind() {
        std::map<std::uint16_t, std::unique_ptr<Subscription>> old;
        std::uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_Endpoint) return;
            m_Endpoint = nullptr;
            ++m_Offer;
            old.swap(m_Subscriptions);
            ticket = state_ticket();
        }
        old.clear();  // waits for a sample in delivery
        for (const auto index : wanted_events()) {
            report_state(index, Subscription_state::subscription_pending, ticket);
        }
        set_available(false);
    }

    Call_result call(std::uint16_t methodIndex, ox::com::runtime::Serialized_payload request,
                     cpp_binding::Reply_callback reply) override {
        std::shared_ptr<Service_endpoint> endpoint;
        std::uint16_t callId = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            endpoint = m_Endpoint;
            callId = ++m_CallId;
        }
        if (!endpoint) return Call_result::not_available;
        return endpoint->call_method(methodIndex, callId, std::move(request), std::move(reply)) ? Call_result::taken
                                                                                                : Call_result::not_sent;
    }

protected:
    void event_wanted(std::uint16_t eventIndex) override {
        bool offered = false;
        std::uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            offered = m_Endpoint != nullptr;
            if (!offered) ticket = state_ticket();
        }
        if (!offered) {
            report_state(eventIndex, Subscription_state::subscription_pending, ticket);
            return;
        }
        subscribe_on_endpoint(eventIndex);
    }

    void event_unwanted(std::uint16_t eventIndex) override {
        std::unique_ptr<Subscription> ended;
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Subscriptions.find(eventIndex);
        if (it != m_Subscriptions.end()) {
            ended = std::move(it->second);
            m_Subscriptions.erase(it);
        }
    }

private:
    void subscribe_on_endpoint(std::uint16_t eventIndex) {
        std::shared_ptr<Service_endpoint> endpoint;
        std::uint64_t offer = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            endpoint = m_Endpoint;
            offer = m_Offer;
        }
        if (!endpoint) return;
        // The provider sends its current value from inside subscribe, on this thread.
        auto subscription = endpoint->subscribe(
            eventIndex, [this, eventIndex](const ox::com::runtime::Serialized_payload& p) { deliver(eventIndex, p); });
        const auto state = subscription ? Subscription_state::subscribed : Subscription_state::not_subscribed;
        std::unique_ptr<Subscription> replaced;
        std::uint64_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            // Withdrawn meanwhile, perhaps offered again: the subscription ends here, and the state
            // is the withdrawal's, or that of the new offer's own subscription.
            if (m_Offer != offer) return;
            // Unwanted meanwhile (a new offer's subscriptions are made beside the subscribers'
            // comings and goings): its end found nothing to end, so it ends here.
            const auto wanted = wanted_events();
            if (std::find(wanted.begin(), wanted.end(), eventIndex) == wanted.end()) return;
            ticket = state_ticket();
            if (subscription) {
                replaced = std::move(m_Subscriptions[eventIndex]);
                m_Subscriptions[eventIndex] = std::move(subscription);
            }
        }
        report_state(eventIndex, state, ticket);
    }

    std::mutex m_Mutex;
    std::shared_ptr<Service_endpoint> m_Endpoint;  // guarded by m_Mutex
    std::uint64_t m_Offer{0};                      // guarded by m_Mutex: counts binds and unbinds
    std::map<std::uint16_t, std::unique_ptr<Subscription>> m_Subscriptions;  // guarded by m_Mutex
    std::uint16_t m_CallId{0};                                               // guarded by m_Mutex
};

In_process_discovery::In_process_discovery(Service_registry& registry, ox::com::runtime::Service_finder& finder)
    : m_Registry(registry), m_Finder(finder) {
    m_Registry.add_listener(this);
    m_Finder.add_backend(this);
}

In_process_discovery::~In_process_discovery() {
    m_Finder.remove_backend(this);
    m_Registry.remove_listener(this);
}

void In_process_discovery::on_offer(const std::shared_ptr<Service_endpoint>& endpoint) {
    const auto& info = endpoint->service_info();
    const Key key{info.service_id.to_string(), info.instance_id.to_string()};
    std::shared_ptr<Instance> instance;
    ox::com::runtime::Service_handle handle;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Offers of a searched service, and of an instance that a proxy still follows.
        const auto followed = m_Instances.find(key);
        if (m_Searched.count(key.first) == 0 && (followed == m_Instances.end() || followed->second.expired())) return;
        const auto known = m_Endpoints.find(key);
        if (known != m_Endpoints.end() && m_Offers.count(key) != 0 && known->second.lock() == endpoint) {
            return;  // met twice: by the registry's listener and by a search starting meanwhile
        }
        instance = m_Instances[key].lock();
        if (!instance) {
            instance = std::make_shared<Instance>(info);
            m_Instances[key] = instance;
        }
        // Entries of instances that nobody holds any more are dropped as they are met.
        std::erase_if(m_Instances, [](const auto& entry) { return entry.second.expired(); });
        m_Instances[key] = instance;
        handle = ox::com::runtime::Service_handle(instance, info);
        m_Offers[key] = handle;
        m_Endpoints[key] = endpoint;
    }
    instance->bind(endpoint);
    m_Finder.offered(handle);
}

void In_process_discovery::on_stop_offer(const cpp_binding::Service_info& info) {
    const Key key{info.service_id.to_string(), info.instance_id.to_string()};
    ox::com::runtime::Service_handle handle;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Offers.find(key);
        if (it == m_Offers.end()) return;
        handle = it->second;
        m_Offers.erase(it);
        m_Endpoints.erase(key);
    }
    m_Finder.offer_ended(handle);
    std::static_pointer_cast<Instance>(handle.instance())->unbind();
}

void In_process_discovery::search_started(const std::string& serviceId) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Searched.insert(serviceId);
    }
    // Under the registry's listener lock: a withdrawal on another thread comes before or after
    // the whole list, never between taking an offer from it and recording it.
    m_Registry.tell_offers(serviceId, *this);
}

void In_process_discovery::search_stopped(const std::string& serviceId) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Searched.erase(serviceId);
}

}  // namespace rk::com::transport

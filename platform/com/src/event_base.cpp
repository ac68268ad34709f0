#include "rk/com/cpp_binding/proxy/event_base.h"

#include <algorithm>

#include "rk/com/cpp_binding/proxy/client_port.h"

namespace rk::com::cpp_binding::proxy {

Event_base::Event_base(std::uint16_t index, Service_info info, std::shared_ptr<Client_port> port)
    : m_Index(index), m_Info(std::move(info)), m_Port(std::move(port)) {}

Event_base::~Event_base() {
    bool subscribed = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        subscribed = !m_Subscribers.empty();
        m_Subscribers.clear();
    }
    if (subscribed && m_Port) m_Port->unsubscribe_event(m_Index);
}

void Event_base::internal_subscribe(Event_subscriber* subscriber, bool /*flag*/) {
    std::lock_guard<std::mutex> remote(m_RemoteMutex);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (std::find(m_Subscribers.begin(), m_Subscribers.end(), subscriber) != m_Subscribers.end()) return;
        first = m_Subscribers.empty();
        m_Subscribers.push_back(subscriber);
        if (!first && m_State != Subscription_state::not_subscribed) {
            subscriber->on_subscription_state_change(m_State);
        }
    }
    if (first && m_Port) m_Port->subscribe_event(m_Index);
}

void Event_base::internal_unsubscribe(Event_subscriber* subscriber) {
    std::lock_guard<std::mutex> remote(m_RemoteMutex);
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = std::find(m_Subscribers.begin(), m_Subscribers.end(), subscriber);
        if (it == m_Subscribers.end()) return;
        m_Subscribers.erase(it);
        last = m_Subscribers.empty();
        if (last) m_State = Subscription_state::not_subscribed;
    }
    if (last && m_Port) m_Port->unsubscribe_event(m_Index);
}

void Event_base::notify_all_subscribers() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto* subscriber : m_Subscribers) subscriber->on_event_sample();
}

void Event_base::subscription_state_changed(Subscription_state state) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Subscribers.empty()) return;
    m_State = state;
    for (auto* subscriber : m_Subscribers) subscriber->on_subscription_state_change(state);
}

Subscription_state Event_base::get_subscription_state() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_State;
}

}  // namespace rk::com::cpp_binding::proxy

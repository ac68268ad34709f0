/*
 * Fans one event of a proxy out to its local subscribers while holding a single subscription at
 * the port. The first subscriber starts that subscription and the last one to leave ends it;
 * samples and state changes are passed to the whole list. m_Mutex guards list and state, while
 * m_RemoteMutex, taken before it, keeps joining and leaving in step with the calls to the port.
 */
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

// A subscriber whose subscribing throws (its first state report, or the start of the event's
// subscription with the service) is taken out again: its caller does not count it as subscribed,
// and may destroy it.
void Event_base::internal_subscribe(Event_subscriber* subscriber, bool /*flag*/) {
    // Held across the port call as well. Otherwise, when A leaves as the last and B joins as the
    // first, the port could see B's subscribe before A's unsubscribe, and B would be left without
    // samples.
    std::lock_guard<std::mutex> remote(m_RemoteMutex);
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (std::find(m_Subscribers.begin(), m_Subscribers.end(), subscriber) != m_Subscribers.end()) return;
        first = m_Subscribers.empty();
        m_Subscribers.push_back(subscriber);
        // A later subscriber missed the earlier reports, so it is told the current state here; the
        // first one hears it when the port reports.
        if (!first && m_State != Subscription_state::not_subscribed) {
            try {
                subscriber->on_subscription_state_change(m_State);
            } catch (...) {
                std::erase(m_Subscribers, subscriber);
                throw;
            }
        }
    }
    if (first && m_Port) {
        try {
            m_Port->subscribe_event(m_Index);
        } catch (...) {
            // A state may have been reported before the throw, so it is reset too. The next
            // subscriber then counts as the first and tries the port again.
            std::lock_guard<std::mutex> lock(m_Mutex);
            std::erase(m_Subscribers, subscriber);
            if (m_Subscribers.empty()) m_State = Subscription_state::not_subscribed;
            throw;
        }
    }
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
    // The lock is held during the callbacks, so once internal_unsubscribe has returned the
    // subscriber is not called again. A callback must therefore not subscribe, unsubscribe or read
    // the state on this object: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (auto* subscriber : m_Subscribers) subscriber->on_event_sample();
}

void Event_base::subscription_state_changed(Subscription_state state) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A report that arrives after the last subscriber left is dropped, so it cannot overwrite
    // not_subscribed.
    if (m_Subscribers.empty()) return;
    m_State = state;
    for (auto* subscriber : m_Subscribers) subscriber->on_subscription_state_change(state);
}

Subscription_state Event_base::get_subscription_state() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_State;
}

}  // namespace rk::com::cpp_binding::proxy

/*
 * Keeps the claimed service identities and the endpoints now on offer, both by service and
 * instance id, and tells listeners of changes to the offers. A claim only reserves an identity;
 * offer does not look at it. m_ListenerMutex is taken first and held while listeners are told,
 * m_Mutex only around the data itself. A listener can therefore call find or find_all, but not a
 * method that locks m_ListenerMutex again.
 */
#include "rk/com/transport/service_registry.h"

#include <algorithm>

#include "rk/com/exceptions.h"
#include "thread_mark.h"

namespace rk::com::transport {
namespace {
// The registries whose listeners this thread is telling.
using Telling = detail::Thread_mark<Service_registry>;
}  // namespace

// True on a thread that is inside offer, stop_offer or tell_offers of this registry, where
// m_ListenerMutex is already held.
bool Service_registry::telling_listeners() const noexcept { return Telling::held(this); }

void Service_registry::claim(const cpp_binding::Service_info& info) {
    if (info.service_id.to_string().empty() || info.instance_id.to_string().empty()) {
        throw Invalid_argument_exception("Empty service or instance id");
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Check and claim are one step under the lock, so of two threads claiming the same identity
    // one gets the exception.
    if (!m_Claimed.insert(key_of(info)).second) {
        throw Invalid_argument_exception("Service instance provided twice: " + info.service_id.to_string() + " " +
                                         info.instance_id.to_string());
    }
}

// The identity only: an offer ends by stop_offer, which the listeners hear (a port withdraws its
// own before it releases), never silently here.
void Service_registry::release(const cpp_binding::Service_info& info) noexcept {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Claimed.erase(key_of(info));
}

// The offered set changes under the listener lock too, so that the listeners hear of the changes
// in the order in which they were made.
void Service_registry::offer(const std::shared_ptr<Service_endpoint>& endpoint) {
    std::lock_guard<std::mutex> listeners(m_ListenerMutex);
    const Telling telling(this);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // An endpoint already offered under the same ids is replaced, and the listeners hear a
        // second on_offer with no on_stop_offer between.
        m_Offered[key_of(endpoint->service_info())] = endpoint;
    }
    for (auto* listener : m_Listeners) {
        listener->on_offer(endpoint);
    }
}

void Service_registry::stop_offer(const cpp_binding::Service_info& info) {
    std::lock_guard<std::mutex> listeners(m_ListenerMutex);
    const Telling telling(this);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Ending an offer that does not exist is silent.
        if (m_Offered.erase(key_of(info)) == 0) {
            return;
        }
    }
    for (auto* listener : m_Listeners) {
        listener->on_stop_offer(info);
    }
}

std::shared_ptr<Service_endpoint> Service_registry::find(const std::string& serviceId,
                                                         const std::string& instanceId) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Offered.find(Key{serviceId, instanceId});
    return it == m_Offered.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Service_endpoint>> Service_registry::find_all(const std::string& serviceId) const {
    std::vector<std::shared_ptr<Service_endpoint>> endpoints;
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& [key, endpoint] : m_Offered) {
        if (key.first == serviceId) endpoints.push_back(endpoint);
    }
    return endpoints;
}

// Brings one listener up to date with a service's present offers. The listener lock keeps a
// concurrent offer or stop_offer from being told in between.
void Service_registry::tell_offers(const std::string& serviceId, Offer_listener& listener) {
    std::lock_guard<std::mutex> listeners(m_ListenerMutex);
    const Telling telling(this);
    for (const auto& endpoint : find_all(serviceId)) listener.on_offer(endpoint);
}

// The new listener hears of later changes only; tell_offers gives it the offers already there.
void Service_registry::add_listener(Offer_listener* listener) {
    std::lock_guard<std::mutex> lock(m_ListenerMutex);
    m_Listeners.push_back(listener);
}

void Service_registry::remove_listener(Offer_listener* listener) {
    // Waits until listeners are no longer being told, so the removed one is not in a call when
    // this returns.
    std::lock_guard<std::mutex> lock(m_ListenerMutex);
    m_Listeners.erase(std::remove(m_Listeners.begin(), m_Listeners.end(), listener), m_Listeners.end());
}

}  // namespace rk::com::transport

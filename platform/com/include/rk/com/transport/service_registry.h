// Where transports meet the provided services. A provided port claims its identity when built
// and enters the registry while offered; a transport (in-process for tests, SOME/IP over UDP for
// the process) finds an offered service here, or is told of offers as an Offer_listener, and
// drives it through its Service_endpoint.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_SERVICE_REGISTRY_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_SERVICE_REGISTRY_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rk/com/cpp_binding/types.h"

namespace rk::com::transport {

// Receives the payloads of one event subscription, on the thread that sends the notification.
// It must not call back into the service (subscribe, unsubscribe or call) on that thread.
using Event_sink = std::function<void(const ox::com::runtime::Serialized_payload&)>;

// One event subscription; it ends when destroyed, and no payload reaches its sink afterwards.
class Subscription {
public:
    virtual ~Subscription() = default;
};

// One offered service instance, as a transport sees it.
class Service_endpoint {
public:
    virtual ~Service_endpoint() = default;
    virtual const cpp_binding::Service_info& service_info() const noexcept = 0;
    virtual connector::Service_interface_description description() const noexcept = 0;

    // Subscribes to an event: the runtime sets serialization type 0 on the event and asks it for
    // its current value, which goes to this sink only; later notifications go to every sink.
    // Null when the service is not offered or has no such event.
    virtual std::unique_ptr<Subscription> subscribe(std::uint16_t eventId, Event_sink sink) = 0;

    // Delivers one method call to the service's dispatcher. False when the service is not
    // offered, its dispatcher is not running or the method is unknown; the reply callback is
    // then dropped without being called.
    virtual bool call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                             cpp_binding::Reply_callback reply) = 0;
    // The same for a call from a remote peer (a transport's): one that has not started when the
    // service stops is dropped unrun, so that a stop never waits for a queue of a peer's calls.
    virtual bool call_remote_method(std::uint16_t methodId, std::uint16_t callId,
                                    ox::com::runtime::Serialized_payload request, cpp_binding::Reply_callback reply) {
        return call_method(methodId, callId, std::move(request), std::move(reply));
    }
};

class Offer_listener {
public:
    virtual ~Offer_listener() = default;
    virtual void on_offer(const std::shared_ptr<Service_endpoint>& endpoint) = 0;
    virtual void on_stop_offer(const cpp_binding::Service_info& info) = 0;
};

class Service_registry {
public:
    // A port claims its service and instance id when built: Invalid_argument_exception when
    // an id is empty or another live port holds the same pair.
    void claim(const cpp_binding::Service_info& info);
    void release(const cpp_binding::Service_info& info) noexcept;

    void offer(const std::shared_ptr<Service_endpoint>& endpoint);
    void stop_offer(const cpp_binding::Service_info& info);

    std::shared_ptr<Service_endpoint> find(const std::string& serviceId, const std::string& instanceId) const;
    // Every instance of a service offered now.
    std::vector<std::shared_ptr<Service_endpoint>> find_all(const std::string& serviceId) const;
    // Tells `listener` of every instance of a service offered now, under the listener lock: no
    // offer or withdrawal reaches the listeners meanwhile, so that none is told before this.
    void tell_offers(const std::string& serviceId, Offer_listener& listener);

    // Listeners are called on the offering thread, under the listener lock, in the order of the
    // offers and withdrawals; they must not offer, withdraw, add or remove listeners there.
    void add_listener(Offer_listener* listener);
    // Whether this thread is telling this registry's listeners (holds its listener lock).
    bool telling_listeners() const noexcept;
    void remove_listener(Offer_listener* listener);

private:
    using Key = std::pair<std::string, std::string>;
    static Key key_of(const cpp_binding::Service_info& info) {
        return {info.service_id.to_string(), info.instance_id.to_string()};
    }

    std::mutex m_ListenerMutex;  // taken before m_Mutex; held while listeners are told
    mutable std::mutex m_Mutex;
    std::set<Key> m_Claimed;                                     // guarded by m_Mutex
    std::map<Key, std::shared_ptr<Service_endpoint>> m_Offered;  // guarded by m_Mutex; changed under both
    std::vector<Offer_listener*> m_Listeners;                    // guarded by m_ListenerMutex
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_SERVICE_REGISTRY_H

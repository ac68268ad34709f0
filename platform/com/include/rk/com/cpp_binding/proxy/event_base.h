// The runtime's side of a proxy's event: the base of the binding's shared event object of one
// event and service instance, which keeps its subscribers and the event's subscription with the
// service, and the base of the registry entry through which the runtime reaches that object.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_EVENT_BASE_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_EVENT_BASE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ox/com/interface.h"
#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/guarded_ptr.h"

namespace rk::com::cpp_binding::proxy {

class Client_port;

// A proxy's subscriber of one event. The runtime calls both operations on its own threads, from
// internal_subscribe until internal_unsubscribe has returned.
class Event_subscriber {
public:
    virtual ~Event_subscriber() = default;
    virtual void on_subscription_state_change(Subscription_state state) = 0;
    virtual void on_event_sample() = 0;
};

class Event_base {
public:
    Event_base(std::uint16_t index, Service_info info, std::shared_ptr<Client_port> port);
    // Ends the event's subscription with the service (when subscribers are left).
    virtual ~Event_base();
    Event_base(const Event_base&) = delete;
    Event_base& operator=(const Event_base&) = delete;

    virtual void service_state_changed() {}
    virtual void event_state_changed() {}
    // One received sample of the event.
    virtual void event_updated(ox::com::runtime::Serialized_payload payload) = 0;

    // The first subscriber starts the event's subscription with the service, the last one ends
    // it. After internal_unsubscribe returns, the runtime calls the subscriber no more.
    void internal_subscribe(Event_subscriber* subscriber, bool flag);
    void internal_unsubscribe(Event_subscriber* subscriber);
    // Calls on_event_sample of every subscriber.
    void notify_all_subscribers();

    std::uint16_t get_index() const noexcept { return m_Index; }
    const Service_info& get_service_info() const noexcept { return m_Info; }
    Subscription_state get_subscription_state() const;

    // From the runtime: the state of the event's subscription with the service.
    void subscription_state_changed(Subscription_state state);

private:
    const std::uint16_t m_Index;
    const Service_info m_Info;
    const std::shared_ptr<Client_port> m_Port;
    std::mutex m_RemoteMutex;                      // serialises the subscription with the service; taken before m_Mutex
    mutable std::mutex m_Mutex;                    // held while subscribers are called
    std::vector<Event_subscriber*> m_Subscribers;  // guarded by m_Mutex
    Subscription_state m_State{Subscription_state::not_subscribed};  // guarded by m_Mutex
};

// The registry entry of one event and service instance, through which the runtime reaches the
// shared event object: lock() hands it out for the time of one delivery, or nothing.
class Event_ptr_base : public ox::com::Interface {
public:
    virtual Guarded_ptr<Event_base> lock() = 0;
};

}  // namespace rk::com::cpp_binding::proxy

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_EVENT_BASE_H

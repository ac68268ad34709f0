/*
 * Implements a provided port: Pport is the outer handle, and the Port_core it shares with the
 * registry holds the events, their subscribers and the offered state. Events flow from send_event
 * through each subscriber's deliver to its sink, while method calls go through dispatch to the
 * method dispatcher. A new subscriber gets its first value by an update request, whose unicast
 * answer finds its way back through a thread-local record. Offering and withdrawing run under one
 * offer mutex and are refused inside callbacks. Sinks run under their subscriber's mutex, so
 * ending a subscription waits for a sink that is still running.
 */
#include "rk/com/cpp_binding/skeleton/pport.h"

#include <algorithm>
#include <atomic>
#include <exception>

#include "port_core.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/exceptions.h"
#include "rk/com/runtime/component_singleton.h"
#include "thread_mark.h"

namespace rk::com::cpp_binding::skeleton {
namespace detail {
namespace {

// The update request being answered on this thread: send_event_unicast goes to its requester.
struct Pending_update {
    // Null while this thread answers no request; send_event_unicast then drops what it is given.
    const Port_core* core{nullptr};
    std::uint16_t eventId{0};
    Port_core::Subscriber* subscriber{nullptr};
};
thread_local Pending_update t_pending;

// Puts the former record back at the end instead of clearing it, so an update request made inside
// another one leaves the outer request its requester.
class Pending_update_scope {
public:
    Pending_update_scope(const Port_core* core, std::uint16_t eventId, Port_core::Subscriber* subscriber) noexcept
        : m_Previous(t_pending) {
        t_pending = Pending_update{core, eventId, subscriber};
    }
    ~Pending_update_scope() { t_pending = m_Previous; }
    Pending_update_scope(const Pending_update_scope&) = delete;
    Pending_update_scope& operator=(const Pending_update_scope&) = delete;

private:
    Pending_update m_Previous;
};

// Counts the drops of all ports in the process; the warning in send_event_unicast prints it.
std::atomic<std::uint64_t> g_unicastWithoutRequest{0};

// The ports whose callbacks (a sink, an update request) run on this thread.
using Calling_back = rk::com::detail::Thread_mark<Port_core>;

// What a subscriber holds: destroying it ends the subscription. After the destructor no sink call
// starts, even from a send_event that copied the list earlier, because deliver finds the
// subscriber inactive.
class Port_subscription final : public transport::Subscription {
public:
    Port_subscription(std::weak_ptr<Port_core> core, std::uint16_t eventId,
                      std::shared_ptr<Port_core::Subscriber> subscriber)
        : m_Core(std::move(core)), m_EventId(eventId), m_Subscriber(std::move(subscriber)) {}
    ~Port_subscription() override {
        if (auto core = m_Core.lock()) {
            core->unsubscribe(m_EventId, m_Subscriber);
        }
        // Done even when the core is gone. It takes the subscriber's mutex, which is not
        // recursive, so a sink must not destroy its own subscription.
        m_Subscriber->deactivate();
    }

private:
    // Weak, so that a subscription neither keeps the port alive nor needs it to end.
    std::weak_ptr<Port_core> m_Core;
    std::uint16_t m_EventId;
    std::shared_ptr<Port_core::Subscriber> m_Subscriber;
};

}  // namespace

void Port_core::Subscriber::deliver(const std::vector<ox::com::runtime::Serialized_payload>& payloads) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!active) {
        return;
    }
    // A subscriber asked for SOME/IP (type 0): it gets the first payload of that type.
    for (const auto& payload : payloads) {
        if (payload.serialization_type == 0) {
            sink(payload);
            return;
        }
    }
}

bool Port_core::calling_back() noexcept { return Calling_back::any(); }

void Port_core::Subscriber::deactivate() {
    std::lock_guard<std::mutex> lock(mutex);
    active = false;
}

// Lists the subscriber first and then has the event send its current value to it alone. Returns
// null when the port is not offered or the event is not registered. If the update request throws,
// the error is logged and the subscription stands, just without a first value.
std::unique_ptr<transport::Subscription> Port_core::subscribe(std::uint16_t eventId, transport::Event_sink sink) {
    auto subscriber = std::make_shared<Subscriber>();
    subscriber->sink = std::move(sink);
    Provided_event_base* event = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Events.find(eventId);
        if (!m_Offered || it == m_Events.end()) {
            return nullptr;
        }
        // Listed before the update request, so a notification sent meanwhile is not missed; it may
        // reach the sink ahead of the requested value.
        it->second.subscribers.push_back(subscriber);
        // Keeps the entry and its event pointer valid once the lock is released, since
        // unregister_event waits for zero.
        ++it->second.calls_in_flight;
        event = it->second.event;
    }
    // m_Mutex is not held here: the event answers through send_event_unicast on this port, and
    // its send path takes the field's own locks, which a concurrent notification holds while it
    // calls send_event. unregister_event waits for this call instead.
    try {
        Pending_update_scope scope(this, eventId, subscriber.get());
        const Calling_back callingBack(this);
        // Type 0 is the one type that deliver passes on.
        event->set_serialization_types({0});
        event->request_event_update();
    } catch (const std::exception& e) {
        // Nothing may escape from here: the count below would stay raised and unregister_event
        // would wait forever.
        log::runtime_logger().LogError() << "Event update request failed:" << m_Info.service_id.to_string() << eventId
                                         << e.what();
    } catch (...) {
        log::runtime_logger().LogError() << "Event update request failed:" << m_Info.service_id.to_string() << eventId;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The entry still exists, as the raised count has kept unregister_event from erasing it.
        --m_Events[eventId].calls_in_flight;
    }
    m_CallsEnded.notify_all();
    return std::make_unique<Port_subscription>(weak_from_this(), eventId, std::move(subscriber));
}

void Port_core::unsubscribe(std::uint16_t eventId, const std::shared_ptr<Subscriber>& subscriber) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Events.find(eventId);
    if (it != m_Events.end()) {
        auto& list = it->second.subscribers;
        list.erase(std::remove(list.begin(), list.end(), subscriber), list.end());
    }
}

bool Port_core::call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                            Reply_callback reply) {
    // A call taken this way still runs if the dispatcher stops before it has started, and the stop
    // waits for it.
    return dispatch(methodId, callId, std::move(request), std::move(reply), Unstarted_at_stop::run);
}

bool Port_core::call_remote_method(std::uint16_t methodId, std::uint16_t callId,
                                   ox::com::runtime::Serialized_payload request, Reply_callback reply) {
    // A call that has not started when the dispatcher stops is dropped: its handler never runs.
    return dispatch(methodId, callId, std::move(request), std::move(reply), Unstarted_at_stop::drop);
}

// Returns false, without running a handler, when the port is not offered, the dispatcher is gone
// or stopped, or the method has no handler. True means only that the call was queued.
bool Port_core::dispatch(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                         Reply_callback reply, Unstarted_at_stop atStop) {
    std::shared_ptr<Method_dispatcher> dispatcher;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Offered) {
            return false;
        }
        // The shared pointer keeps the dispatcher alive for the call below, which is made without
        // m_Mutex.
        dispatcher = m_Dispatcher.lock();
    }
    return dispatcher && dispatcher->dispatch(methodId, callId, std::move(request), std::move(reply), atStop);
}

void Port_core::register_event(std::uint16_t eventId, Provided_event_base& event) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto& entry = m_Events[eventId];
    // Not owned: the event has to stay alive until unregister_event returns. Registering an id
    // again replaces the pointer and keeps the subscribers.
    entry.event = &event;
}

// Once this returns, the port makes no more calls into the event, so its owner may destroy it. An
// id that is not registered is ignored.
void Port_core::unregister_event(std::uint16_t eventId) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    const auto it = m_Events.find(eventId);
    if (it == m_Events.end()) {
        return;
    }
    // Waiting releases m_Mutex, which subscribe needs to lower the count. The iterator stays
    // valid, as inserting into a std::map moves no other entry.
    m_CallsEnded.wait(lock, [&] { return it->second.calls_in_flight == 0; });
    for (const auto& subscriber : it->second.subscribers) {
        subscriber->deactivate();
    }
    m_Events.erase(it);
}

// Does nothing when the port is not offered or the event is unknown. Sinks run on the calling
// thread, one after another, so a slow one delays those behind it.
void Port_core::send_event(std::uint16_t eventId, const std::vector<ox::com::runtime::Serialized_payload>& payloads) {
    std::vector<std::shared_ptr<Subscriber>> subscribers;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const auto it = m_Events.find(eventId);
        if (!m_Offered || it == m_Events.end()) {
            return;
        }
        // Copied so that the sinks run without m_Mutex; the shared pointers keep subscribers alive
        // that unsubscribe meanwhile.
        subscribers = it->second.subscribers;
    }
    // A unicast is sent only in an update request, which is marked already.
    const Calling_back callingBack(this);
    for (const auto& subscriber : subscribers) {
        subscriber->deliver(payloads);
    }
}

void Port_core::send_event_unicast(std::uint16_t eventId,
                                   const std::vector<ox::com::runtime::Serialized_payload>& payloads) {
    // The answer has to come on the requesting thread, for the same port and event. If event 5 is
    // being asked, a unicast for event 6, or one for event 5 from another thread, is dropped and
    // counted.
    if (t_pending.core != this || t_pending.eventId != eventId || t_pending.subscriber == nullptr) {
        const auto count = ++g_unicastWithoutRequest;
        log::runtime_logger().LogWarn() << "Unicast event without update request dropped:"
                                        << m_Info.service_id.to_string() << eventId << "count" << count;
        return;
    }
    // The raw pointer is valid here, because subscribe holds the subscriber until its update
    // request has returned.
    t_pending.subscriber->deliver(payloads);
}

// Withdrawing waits for each sink that is running. The event entries stay, so a later offer can be
// subscribed to again, but subscriptions from before stay dead.
void Port_core::set_offered(bool offered) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Offered = offered;
    if (!offered) {
        // Subscriptions end with the offer.
        for (auto& [id, entry] : m_Events) {
            for (const auto& subscriber : entry.subscribers) {
                subscriber->deactivate();
            }
            entry.subscribers.clear();
        }
    }
}

bool Port_core::offered() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Offered;
}

void Port_core::set_dispatcher(std::weak_ptr<Method_dispatcher> dispatcher) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Dispatcher = std::move(dispatcher);
}

}  // namespace detail

Pport::Pport(ox::com::runtime::Service_id serviceId, ox::com::runtime::Instance_id instanceId,
             connector::Service_interface_description description) {
    Service_info info{std::move(serviceId), std::move(instanceId)};
    // Comes before the move below, which empties `info`. The destructor gives the claim back.
    runtime::Component_singleton::get_service_registry().claim(info);
    m_Core = std::make_shared<detail::Port_core>(std::move(info), description);
}

// Withdraws first, so the instance is released only after its offer has ended. This path passes no
// dispatcher, so it closes none and waits for no method calls.
Pport::~Pport() {
    if (m_Core->offered()) {
        stop_offer();
    }
    runtime::Component_singleton::get_service_registry().release(m_Core->service_info());
}

namespace {
// Set by tests only, before the ports they watch are built.
testing::Event_hook g_EventHook;
}  // namespace

void testing::set_event_hook(Event_hook hook) { g_EventHook = std::move(hook); }

void Pport::register_event(std::uint16_t eventId, Provided_event_base& event) {
    // The hook hears of the event before the core does; its last argument is true here and false
    // when the event is unregistered.
    if (g_EventHook) {
        g_EventHook(m_Core->service_info(), eventId, true);
    }
    m_Core->register_event(eventId, event);
}
void Pport::unregister_event(std::uint16_t eventId) {
    if (g_EventHook) {
        g_EventHook(m_Core->service_info(), eventId, false);
    }
    m_Core->unregister_event(eventId);
}

void Pport::send_event(std::uint16_t eventId, std::vector<ox::com::runtime::Serialized_payload> payloads) {
    m_Core->send_event(eventId, payloads);
}

void Pport::send_event_unicast(std::uint16_t eventId, std::vector<ox::com::runtime::Serialized_payload> payloads) {
    m_Core->send_event_unicast(eventId, payloads);
}

namespace {
// An offer or withdrawal from a port's callbacks, or from a listener of the registry, would wait
// for a lock its thread holds (a subscriber's, the listener lock, a field's), or, from another
// port's sink, for a subscriber whose sink waits for this thread's: refused.
bool refused(const detail::Port_core& core, const transport::Service_registry& registry, const char* what) {
    if (!detail::Port_core::calling_back() && !registry.telling_listeners()) return false;
    log::runtime_logger().LogError() << what << "called back by a service or the registry:"
                                     << core.service_info().service_id.to_string()
                                     << core.service_info().instance_id.to_string();
    return true;
}
}  // namespace

void Pport::start_offer() { offer(nullptr); }
void Pport::start_offer(Method_dispatcher& dispatcher) { offer(&dispatcher); }
void Pport::stop_offer() { withdraw(nullptr); }
void Pport::stop_offer(Method_dispatcher& dispatcher) { withdraw(&dispatcher); }

// Goes from the inside out: the dispatcher takes calls before the port lets them through, and the
// port is open before the registry announces it. In another order, a client reacting at once to
// the offer could get a null subscription or a refused call.
void Pport::offer(Method_dispatcher* dispatcher) {
    auto& registry = runtime::Component_singleton::get_service_registry();
    if (refused(*m_Core, registry, "Offer refused:")) return;
    std::lock_guard<std::mutex> offering(m_Core->offer_mutex());
    if (dispatcher != nullptr) dispatcher->start();
    m_Core->set_offered(true);
    registry.offer(m_Core);
}

void Pport::withdraw(Method_dispatcher* dispatcher) {
    auto& registry = runtime::Component_singleton::get_service_registry();
    if (refused(*m_Core, registry, "Withdrawal refused:")) return;
    // Stays null without a dispatcher, and wait_for then returns at once.
    std::shared_ptr<Method_dispatcher::Calls> calls;
    {
        // Ended first, which waits for a notification being sent: no listener hears of the
        // withdrawal before an event the port is sending (a subscriber's first value included) has
        // reached its sink.
        std::lock_guard<std::mutex> withdrawing(m_Core->offer_mutex());
        m_Core->set_offered(false);
        registry.stop_offer(m_Core->service_info());
        // Closed within the step, so that a following offer starts with a fresh set of calls and
        // this withdrawal waits only for those taken before it.
        if (dispatcher != nullptr) calls = dispatcher->close();
    }
    // Past the step: a call in flight may offer or withdraw its own service meanwhile.
    Method_dispatcher::wait_for(calls);
}

const Service_info& Pport::get_service_info() const noexcept { return m_Core->service_info(); }
connector::Service_interface_description Pport::get_description() const noexcept { return m_Core->description(); }

}  // namespace rk::com::cpp_binding::skeleton

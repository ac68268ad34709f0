// Provided port: one offered service instance on the runtime. Events register here, and their
// notifications leave through it to the subscribers of whichever transport serves the service.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PPORT_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PPORT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/log/logger.h"

namespace rk::com::cpp_binding::skeleton {

class Provided_event_base;
class Method_dispatcher;

namespace detail {
class Port_core;
}

class Pport {
public:
    // Invalid_argument_exception when an id is empty or another port holds the same pair.
    Pport(ox::com::runtime::Service_id serviceId, ox::com::runtime::Instance_id instanceId,
          connector::Service_interface_description description);
    virtual ~Pport();
    Pport(const Pport&) = delete;
    Pport& operator=(const Pport&) = delete;

    // The event stays registered until unregister_event; unregister_event waits for runtime
    // calls into the event that are in flight on other threads.
    virtual void register_event(std::uint16_t eventId, Provided_event_base& event);
    virtual void unregister_event(std::uint16_t eventId);
    // To every subscriber of the event; nothing when there is none or the port is not offered.
    virtual void send_event(std::uint16_t eventId, std::vector<ox::com::runtime::Serialized_payload> payloads);
    // To the requester whose update request is being answered on this thread.
    virtual void send_event_unicast(std::uint16_t eventId, std::vector<ox::com::runtime::Serialized_payload> payloads);

    // One at a time for the port, whichever threads call them: once both of two have returned,
    // the port, the registry and every transport agree with the later one. Called back from a
    // port's sink or event update request (this port's or another's), or from a listener of the
    // registry, each would wait for a lock its thread holds, or for one held by a thread that waits
    // for it (two ports' sinks withdrawing each other): refused there, with an error line.
    void start_offer();
    void stop_offer();
    // The same with the dispatcher of the port's methods: started in the offer's step, before the
    // port is offered, and stopped in the withdrawal's, once it is withdrawn; the withdrawal then
    // waits for the dispatcher's calls in flight, past its step. Refused, neither changes the
    // dispatcher.
    void start_offer(Method_dispatcher& dispatcher);
    void stop_offer(Method_dispatcher& dispatcher);

    const Service_info& get_service_info() const noexcept;
    connector::Service_interface_description get_description() const noexcept;
    rk::com::log::Generic_logger& get_logger() const noexcept { return cpp_binding::logger(); }

private:
    friend class Method_dispatcher;
    void offer(Method_dispatcher* dispatcher);     // with it, when not null
    void withdraw(Method_dispatcher* dispatcher);  // with it, when not null
    std::shared_ptr<detail::Port_core> m_Core;
};

namespace testing {
// Test seam: while installed, every register_event and unregister_event of any port first calls
// the hook with the port's service info, the event id and whether it registers; a throw from a
// registration refuses it (the event is not registered). nullptr removes the hook.
using Event_hook = std::function<void(const Service_info&, std::uint16_t eventId, bool registering)>;
void set_event_hook(Event_hook hook);
}  // namespace testing

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PPORT_H

// Inner state of a provided port, shared with the transports that serve it.
#ifndef TSRO_PLATFORM_COM_SRC_PORT_CORE_H
#define TSRO_PLATFORM_COM_SRC_PORT_CORE_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/cpp_binding/skeleton/provided_event_base.h"
#include "rk/com/transport/service_registry.h"

namespace rk::com::cpp_binding::skeleton::detail {

class Port_core final : public transport::Service_endpoint, public std::enable_shared_from_this<Port_core> {
public:
    Port_core(Service_info info, connector::Service_interface_description description)
        : m_Info(std::move(info)), m_Description(description) {}

    const Service_info& service_info() const noexcept override { return m_Info; }
    connector::Service_interface_description description() const noexcept override { return m_Description; }
    std::unique_ptr<transport::Subscription> subscribe(std::uint16_t eventId, transport::Event_sink sink) override;
    bool call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                     Reply_callback reply) override;
    bool call_remote_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                            Reply_callback reply) override;

    void register_event(std::uint16_t eventId, Provided_event_base& event);
    void unregister_event(std::uint16_t eventId);
    void send_event(std::uint16_t eventId, const std::vector<ox::com::runtime::Serialized_payload>& payloads);
    void send_event_unicast(std::uint16_t eventId, const std::vector<ox::com::runtime::Serialized_payload>& payloads);

    void set_offered(bool offered);
    bool offered() const;
    // Held over a whole offer or withdrawal of the port (Pport), before every other lock they take,
    // so that the port, the registry and every transport hear them in one order.
    std::mutex& offer_mutex() noexcept { return m_OfferMutex; }
    // Whether this thread runs a callback of a port, this one or another: a sink it calls, or its
    // event's update request as a subscription is made.
    static bool calling_back() noexcept;
    void set_dispatcher(std::weak_ptr<Method_dispatcher> dispatcher);
    bool dispatch(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                  Reply_callback reply, Unstarted_at_stop atStop);

    struct Subscriber {
        std::mutex mutex;   // held while the sink runs, so that deactivate waits for it
        bool active{true};  // guarded by mutex
        transport::Event_sink sink;
        void deliver(const std::vector<ox::com::runtime::Serialized_payload>& payloads);
        void deactivate();
    };
    void unsubscribe(std::uint16_t eventId, const std::shared_ptr<Subscriber>& subscriber);

private:
    struct Event_entry {
        Provided_event_base* event{nullptr};
        int calls_in_flight{0};  // runtime calls into the event made without m_Mutex held
        std::vector<std::shared_ptr<Subscriber>> subscribers;
    };

    const Service_info m_Info;
    const connector::Service_interface_description m_Description;
    std::mutex m_OfferMutex;
    mutable std::mutex m_Mutex;
    std::condition_variable m_CallsEnded;
    std::map<std::uint16_t, Event_entry> m_Events;  // guarded by m_Mutex
    bool m_Offered{false};                          // guarded by m_Mutex
    std::weak_ptr<Method_dispatcher> m_Dispatcher;  // guarded by m_Mutex
};

}  // namespace rk::com::cpp_binding::skeleton::detail

#endif  // TSRO_PLATFORM_COM_SRC_PORT_CORE_H

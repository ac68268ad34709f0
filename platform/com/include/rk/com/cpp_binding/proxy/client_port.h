// The runtime's connection of one proxy to its service instance: the instance's service state,
// the events registered for delivery, the event subscriptions with the service, and the method
// calls in progress.
//
// Every call ends: its reply handler is called exactly once, with the service's reply or with one
// of the runtime's return codes:
//   0x81 (not_sent)      the request was not handed over: the transport refused or could not send
//                        it, or this port has 64 calls in progress already;
//   0x82 (no_reply)      no reply came within the call time-out (Client_port::call_timeout);
//   0x86 (abandoned)     the proxy (its Rport) was destroyed while the call was in progress;
//   0xFF (not_available) the instance was not available when the request was handed over, or its
//                        offer ended (StopOffer, TTL expiry, provider withdrawn) while the call was
//                        in progress.
// Any other code is the service's own return code, passed on unchanged. A reply that comes after
// its call has ended is dropped and counted.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_CLIENT_PORT_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_CLIENT_PORT_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "ox/com/runtime/service_handle.h"
#include "rk/com/cpp_binding/proxy/event_base.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/transport/remote_instance.h"

namespace rk::com::cpp_binding::proxy {

namespace return_code {
inline constexpr std::uint8_t not_sent = 0x81;
inline constexpr std::uint8_t no_reply = 0x82;
inline constexpr std::uint8_t abandoned = 0x86;
inline constexpr std::uint8_t not_available = 0xFF;
}  // namespace return_code

// Service state values: available while an offer of the instance is alive.
inline constexpr std::uint8_t service_state_available = 2;
inline constexpr std::uint8_t service_state_not_available = 1;

namespace detail {
class Call_table;
}

class Client_port {
public:
    static constexpr std::size_t max_pending_calls = 64;
    // How long a call waits for its reply; settable for tests.
    static std::atomic<std::chrono::milliseconds::rep> call_timeout_ms;

    Client_port(const ox::com::runtime::Service_handle& handle, connector::Service_interface_description description);
    // Ends the event subscriptions (waiting for a delivery in progress) and the calls left.
    ~Client_port();
    Client_port(const Client_port&) = delete;
    Client_port& operator=(const Client_port&) = delete;

    const Service_info& get_service_info() const noexcept { return m_Info; }
    connector::Service_interface_description get_description() const noexcept { return m_Description; }
    // service_state_available or service_state_not_available (atomic, acquire).
    std::uint8_t get_service_state() const noexcept { return m_State.load(std::memory_order_acquire); }

    // Samples of the event reach the entry's event object; an entry registered again replaces
    // the earlier one.
    void register_event(std::uint16_t index, Event_ptr_base& entry);
    // For Event_base: the event's subscription with the service.
    void subscribe_event(std::uint16_t index);
    void unsubscribe_event(std::uint16_t index);

    // Hands a request to the instance. The future becomes ready once the reply handler has run.
    std::future<std::shared_ptr<ox::com::runtime::Method_call>> request(std::uint16_t methodIndex,
                                                                        ox::com::runtime::Serialized_payload payload,
                                                                        Reply_callback reply);
    // Ends every call in progress with `code`, on this thread.
    void end_calls(std::uint8_t code);
    std::size_t pending_calls() const;
    // Replies that came after their call had ended (process-wide).
    static std::uint64_t late_replies() noexcept;

private:
    Event_ptr_base* entry_of(std::uint16_t index) const;
    void deliver(std::uint16_t index, const ox::com::runtime::Serialized_payload& payload);
    void state_changed(std::uint16_t index, Subscription_state state);

    const Service_info m_Info;
    const connector::Service_interface_description m_Description;
    const std::shared_ptr<transport::Remote_instance> m_Instance;
    std::atomic<std::uint8_t> m_State{service_state_not_available};
    const std::shared_ptr<detail::Call_table> m_Calls;
    mutable std::mutex m_EntryMutex;                     // leaf lock
    std::map<std::uint16_t, Event_ptr_base*> m_Entries;  // guarded by m_EntryMutex
    std::mutex m_SubscriptionMutex;                      // held around subscribing and ending with the instance
    std::map<std::uint16_t, std::unique_ptr<transport::Subscription>> m_Subscriptions;  // guarded by it
    std::unique_ptr<transport::Subscription> m_Watch;                                   // declared last: ends first
};

}  // namespace rk::com::cpp_binding::proxy

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_CLIENT_PORT_H

// One consumed service instance as the proxy side reaches it, followed across its offers by the
// discovery backend that found it (in-process or SOME/IP). Event subscriptions are kept while
// wanted: made while the instance is offered, re-made when an offer returns. Calls are handed to
// the instance's current offer.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_REMOTE_INSTANCE_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_REMOTE_INSTANCE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "rk/com/cpp_binding/types.h"
#include "rk/com/transport/service_registry.h"

namespace rk::com::transport {

using State_sink = std::function<void(cpp_binding::Subscription_state)>;

class Remote_instance {
public:
    enum class Call_result : std::uint8_t { taken, not_available, not_sent };

    explicit Remote_instance(cpp_binding::Service_info info) : m_Info(std::move(info)) {}
    virtual ~Remote_instance() = default;
    Remote_instance(const Remote_instance&) = delete;
    Remote_instance& operator=(const Remote_instance&) = delete;

    const cpp_binding::Service_info& service_info() const noexcept { return m_Info; }
    // Virtual so that a test can have the instance lost while it is read.
    virtual bool available() const;

    // The observer hears the availability at once, on this thread before this returns, and then
    // every change, on the thread that reports it, in order; it must not end its own watch there.
    // The watch ends when the result is destroyed.
    std::unique_ptr<Subscription> watch_availability(std::function<void(bool)> observer);

    // Samples of event `eventIndex` go to `sink`, subscription states to `state`, on the thread
    // that receives them; neither after the result is destroyed (which waits for a call in
    // progress). A state already known is reported at once.
    std::unique_ptr<Subscription> subscribe(std::uint16_t eventIndex, Event_sink sink, State_sink state);

    // Hands a request to the current offer. When taken, `reply` is called at most once, on any
    // thread (also before call returns); otherwise it is dropped.
    virtual Call_result call(std::uint16_t methodIndex, ox::com::runtime::Serialized_payload request,
                             cpp_binding::Reply_callback reply) = 0;

protected:
    // The first subscriber of an event came, the last one went: start or end its subscription
    // with the service. Called without the instance's locks, one call per event at a time.
    virtual void event_wanted(std::uint16_t eventIndex) = 0;
    virtual void event_unwanted(std::uint16_t eventIndex) = 0;

    // One change at a time (the transport's thread or lock orders them), so that the observers
    // hear them in order.
    void set_available(bool available);
    void deliver(std::uint16_t eventIndex, const ox::com::runtime::Serialized_payload& payload);
    // Subscription states are reported without the transport's locks, from more than one thread,
    // so that two reports of an event may cross. A ticket taken under the lock that orders the
    // changes keeps a report that comes late from replacing a newer one; a report without a
    // ticket takes one as it is made.
    std::uint64_t state_ticket() noexcept { return ++m_Tickets; }
    void report_state(std::uint16_t eventIndex, cpp_binding::Subscription_state state) {
        report_state(eventIndex, state, state_ticket());
    }
    void report_state(std::uint16_t eventIndex, cpp_binding::Subscription_state state, std::uint64_t ticket);
    std::vector<std::uint16_t> wanted_events() const;

private:
    struct Entry {
        std::uint16_t event_index{0};
        Event_sink sink;
        State_sink state;
        std::mutex mutex;         // held while a sink runs, so that ending the subscription waits for it
        bool active{true};        // guarded by mutex
        std::uint64_t ticket{0};  // guarded by mutex: of the last state it heard
    };
    struct Reported {
        cpp_binding::Subscription_state state{cpp_binding::Subscription_state::not_subscribed};
        std::uint64_t ticket{0};
    };
    struct Watch {
        std::function<void(bool)> observer;
        std::mutex mutex;  // held while the observer runs; taken before the instance's m_Mutex
        bool active{true};
    };
    class Entry_subscription;
    class Watch_subscription;
    void end(const std::shared_ptr<Entry>& entry);
    std::vector<std::shared_ptr<Entry>> entries_of(std::uint16_t eventIndex) const;

    const cpp_binding::Service_info m_Info;
    std::mutex m_WantMutex;  // serialises event_wanted/event_unwanted with the counts they follow
    mutable std::mutex m_Mutex;
    bool m_Available{false};                        // guarded by m_Mutex
    std::vector<std::shared_ptr<Entry>> m_Entries;  // guarded by m_Mutex
    std::map<std::uint16_t, Reported> m_States;     // guarded by m_Mutex
    std::vector<std::shared_ptr<Watch>> m_Watches;  // guarded by m_Mutex
    std::atomic<std::uint64_t> m_Tickets{0};
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_REMOTE_INSTANCE_H

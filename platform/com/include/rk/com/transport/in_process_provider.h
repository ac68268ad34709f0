// A provider of one service instance in this process, for tests and for a provider process that
// serves it over a transport. It is offered and withdrawn on demand; it holds one value (payload
// bytes) per event, sent to each new subscriber and to all subscribers when set; it records every
// method call, tells an observer, and answers each method as set: with a code and the request's
// bytes (a Set's echo), the value of an event (a Get), fixed bytes, or not at all (held until
// answer_held).
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_PROVIDER_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_PROVIDER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "rk/com/transport/service_registry.h"

namespace rk::com::transport {

class In_process_provider final : public Service_endpoint, public std::enable_shared_from_this<In_process_provider> {
public:
    using Bytes = std::vector<std::uint8_t>;

    struct Call {
        std::uint16_t method_index{0};
        Bytes request;
    };

    struct Answer {
        enum class Kind : std::uint8_t { echo, event_value, fixed, none };
        Kind kind{Kind::echo};
        std::uint8_t code{0};
        std::uint16_t event_index{0};  // event_value
        Bytes payload;                 // fixed
    };

    // Offers into `registry` (the runtime's by default) while offered.
    static std::shared_ptr<In_process_provider> create(cpp_binding::Service_info info,
                                                       connector::Service_interface_description description,
                                                       Service_registry* registry = nullptr);
    ~In_process_provider() override = default;

    void offer();
    // Withdraws the offer; its subscriptions end.
    void stop_offer();
    bool offered() const;

    // Stores the event's value and sends it to its subscribers (while offered).
    void notify(std::uint16_t eventIndex, Bytes value);
    void set_answer(std::uint16_t methodIndex, Answer answer);
    // Answers the calls held so far (Kind::none) with the code and payload; returns their number.
    std::size_t answer_held(std::uint8_t code, const Bytes& payload = {});

    std::vector<Call> calls() const;
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;
    // Called on the caller's thread for each call, before it is answered.
    void set_call_observer(std::function<void(const Call&)> observer);
    std::size_t subscribers(std::uint16_t eventIndex) const;

    const cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    connector::Service_interface_description description() const noexcept override { return m_Description; }
    std::unique_ptr<Subscription> subscribe(std::uint16_t eventId, Event_sink sink) override;
    bool call_method(std::uint16_t methodId, std::uint16_t callId, ox::com::runtime::Serialized_payload request,
                     cpp_binding::Reply_callback reply) override;

private:
    In_process_provider(cpp_binding::Service_info info, connector::Service_interface_description description,
                        Service_registry& registry);

    struct Sink {
        std::uint16_t event_index{0};
        Event_sink sink;
        std::mutex mutex;  // held while the sink runs
        bool active{true};
    };
    class Sink_subscription;
    void deliver(const std::shared_ptr<Sink>& sink, const Bytes& value);

    const cpp_binding::Service_info m_Info;
    const connector::Service_interface_description m_Description;
    Service_registry& m_Registry;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_CallArrived;
    bool m_Offered{false};                            // guarded by m_Mutex
    std::map<std::uint16_t, Bytes> m_Values;          // guarded by m_Mutex
    std::map<std::uint16_t, Answer> m_Answers;        // guarded by m_Mutex
    std::vector<std::shared_ptr<Sink>> m_Sinks;       // guarded by m_Mutex
    std::vector<Call> m_Calls;                        // guarded by m_Mutex
    std::vector<cpp_binding::Reply_callback> m_Held;  // guarded by m_Mutex
    std::function<void(const Call&)> m_Observer;      // guarded by m_Mutex
};

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_IN_PROCESS_PROVIDER_H

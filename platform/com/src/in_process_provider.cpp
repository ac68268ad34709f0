/*
 * Implements a service endpoint whose behaviour is set from outside: notify() stores and sends
 * event values, and set_answer() decides how a method replies. Calls are recorded, so they can be
 * waited for and inspected, and those without an immediate answer are held until answer_held().
 * The provider's m_Mutex guards this state but is released before sinks, observers and replies
 * run. Each sink has a mutex of its own, which is held while it is called and lets an ending
 * subscription wait for a running delivery.
 */
#include "rk/com/transport/in_process_provider.h"

#include "rk/com/runtime/component_singleton.h"

namespace rk::com::transport {

// Handle given to the subscriber; destroying it ends the subscription. The provider is referenced
// weakly, so the handle neither keeps it alive nor depends on it still existing.
class In_process_provider::Sink_subscription final : public Subscription {
public:
    Sink_subscription(std::weak_ptr<In_process_provider> owner, std::shared_ptr<Sink> sink)
        : m_Owner(std::move(owner)), m_Sink(std::move(sink)) {}
    ~Sink_subscription() override {
        if (auto owner = m_Owner.lock()) {
            // Declared after owner, so the mutex is released before owner could drop the last
            // reference to the provider that contains it. After stop_offer() the sink is already
            // gone from the list and nothing is erased.
            std::lock_guard<std::mutex> lock(owner->m_Mutex);
            std::erase(owner->m_Sinks, m_Sink);
        }
        // notify() may have copied this sink before it was erased. Taking its mutex waits for a
        // running delivery, and clearing active stops a later one, so the callback is not entered
        // after this destructor. A sink must not destroy its own subscription from inside its
        // callback, as it would wait for itself.
        std::lock_guard<std::mutex> lock(m_Sink->mutex);
        m_Sink->active = false;
    }

private:
    std::weak_ptr<In_process_provider> m_Owner;
    std::shared_ptr<Sink> m_Sink;
};

namespace {
ox::com::runtime::Serialized_payload payload_of(const std::vector<std::uint8_t>& bytes) {
    return ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(bytes));
}
}  // namespace

// A null registry selects the process-wide one. The object has to be owned by a shared_ptr, since
// offer() hands out shared_from_this().
std::shared_ptr<In_process_provider> In_process_provider::create(cpp_binding::Service_info info,
                                                                 connector::Service_interface_description description,
                                                                 Service_registry* registry) {
    return std::shared_ptr<In_process_provider>(new In_process_provider(
        std::move(info), description,
        registry != nullptr ? *registry : runtime::Component_singleton::get_service_registry()));
}

In_process_provider::In_process_provider(cpp_binding::Service_info info,
                                         connector::Service_interface_description description,
                                         Service_registry& registry)
    : m_Info(std::move(info)), m_Description(description), m_Registry(registry) {}

void In_process_provider::offer() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Set before the registry is told, because a listener may subscribe from inside the offer
        // and would be refused while this is false.
        m_Offered = true;
    }
    m_Registry.offer(shared_from_this());
}

void In_process_provider::stop_offer() {
    std::vector<std::shared_ptr<Sink>> ended;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Offered = false;
        // The subscriptions end with the offer: a renewed offer starts with no sinks, and
        // subscribers have to subscribe again. Stored event values are kept.
        ended.swap(m_Sinks);
    }
    m_Registry.stop_offer(m_Info);
    for (const auto& sink : ended) {
        // Waits for a delivery in progress, so that no sink of the ended offer is called after
        // stop_offer() returns.
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->active = false;
    }
}

bool In_process_provider::offered() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Offered;
}

void In_process_provider::deliver(const std::shared_ptr<Sink>& sink, const Bytes& value) {
    const auto payload = payload_of(value);
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (sink->active && sink->sink) sink->sink(payload);
}

void In_process_provider::notify(std::uint16_t eventIndex, Bytes value) {
    std::vector<std::shared_ptr<Sink>> sinks;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Stored even while not offered, so that a subscriber to a later offer receives it as the
        // current value.
        m_Values[eventIndex] = value;
        if (!m_Offered) return;
        for (const auto& sink : m_Sinks) {
            if (sink->event_index == eventIndex) sinks.push_back(sink);
        }
    }
    // Works on the copied list without m_Mutex, so a sink may call back into the provider.
    for (const auto& sink : sinks) deliver(sink, value);
}

// Applies to calls that arrive from now on; calls already held still wait for answer_held().
void In_process_provider::set_answer(std::uint16_t methodIndex, Answer answer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Answers[methodIndex] = std::move(answer);
}

// Takes the whole held list at once and replies outside the lock. Calls made without a reply
// callback are counted too: with three held calls, one of them without a callback, two replies go
// out and 3 is returned.
std::size_t In_process_provider::answer_held(std::uint8_t code, const Bytes& payload) {
    std::vector<cpp_binding::Reply_callback> held;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        held.swap(m_Held);
    }
    for (auto& reply : held) {
        if (reply) reply(code, payload_of(payload));
    }
    return held.size();
}

std::vector<In_process_provider::Call> In_process_provider::calls() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Calls;
}

// Counts all recorded calls, not just those arriving during the wait: with 2 already recorded, a
// count of 3 waits for one more, and a count of 2 returns true at once.
bool In_process_provider::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_CallArrived.wait_for(lock, timeout, [&] { return m_Calls.size() >= count; });
}

void In_process_provider::set_call_observer(std::function<void(const Call&)> observer) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Observer = std::move(observer);
}

std::size_t In_process_provider::subscribers(std::uint16_t eventIndex) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::size_t count = 0;
    for (const auto& sink : m_Sinks) count += sink->event_index == eventIndex ? 1U : 0U;
    return count;
}

std::unique_ptr<Subscription> In_process_provider::subscribe(std::uint16_t eventId, Event_sink sink) {
    auto entry = std::make_shared<Sink>();
    entry->event_index = eventId;
    entry->sink = std::move(sink);
    std::optional<Bytes> current;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Event ids are indexes: with three events described, 0 to 2 are accepted and 3 gives
        // null.
        if (!m_Offered || eventId >= connector::event_count(m_Description)) return nullptr;
        // The sink is added and the value read under one lock. A concurrent notify() therefore
        // either stored its value before, and it is read here, or comes after and finds the sink
        // in the list.
        m_Sinks.push_back(entry);
        const auto it = m_Values.find(eventId);
        if (it != m_Values.end()) current = it->second;
    }
    if (current) deliver(entry, *current);  // the current value, to this subscriber only
    return std::make_unique<Sink_subscription>(weak_from_this(), std::move(entry));
}

bool In_process_provider::call_method(std::uint16_t methodId, std::uint16_t /*callId*/,
                                      ox::com::runtime::Serialized_payload request, cpp_binding::Reply_callback reply) {
    Call call{methodId, request.bytes()};
    Answer answer;
    Bytes value;
    std::function<void(const Call&)> observer;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // False means that the call was neither recorded nor held, and its reply will not be
        // called.
        if (!m_Offered || methodId >= connector::method_count(m_Description)) return false;
        m_Calls.push_back(call);
        const auto it = m_Answers.find(methodId);
        if (it != m_Answers.end()) answer = it->second;
        // The value is copied as it stands when the call arrives; an event that has none yet gives
        // an empty payload.
        if (answer.kind == Answer::Kind::event_value) value = m_Values[answer.event_index];
        if (answer.kind == Answer::Kind::none) m_Held.push_back(std::move(reply));
        observer = m_Observer;
    }
    m_CallArrived.notify_all();
    // Runs after the call is recorded and before any reply. It may use set_answer(), but this
    // call's answer is already chosen, so the change affects later calls.
    if (observer) observer(call);
    // A held call's reply was moved into m_Held and must not be used here. The other kinds are
    // answered on the caller's thread before this method returns.
    if (!reply || answer.kind == Answer::Kind::none) return true;
    switch (answer.kind) {
        case Answer::Kind::echo:
            reply(answer.code, payload_of(call.request));
            break;
        case Answer::Kind::event_value:
            reply(answer.code, payload_of(value));
            break;
        case Answer::Kind::fixed:
            reply(answer.code, payload_of(answer.payload));
            break;
        case Answer::Kind::none:
            break;
    }
    return true;
}

}  // namespace rk::com::transport

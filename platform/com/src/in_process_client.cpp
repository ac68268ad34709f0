/*
 * Lets code call methods and receive events of a service offered in the same process, without a
 * proxy. The client stores just the two ids and looks the endpoint up in the registry on each use,
 * so it follows a service that is withdrawn and offered again. Events are queued in an
 * Event_receiver, filled by the provider's thread and emptied by next(); method replies arrive
 * through a future.
 */
#include "rk/com/transport/in_process_client.h"

#include "rk/com/exceptions.h"
#include "rk/com/runtime/component_singleton.h"

namespace rk::com::transport {

// Returns at once if something is queued, otherwise waits up to the timeout; a timeout of zero
// just polls. Values come out in the order they were pushed, and nullopt means that none came in
// time.
std::optional<std::vector<std::uint8_t>> Event_receiver::next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (!m_Arrived.wait_for(lock, timeout, [this] { return !m_Queue.empty(); })) {
        return std::nullopt;
    }
    auto bytes = std::move(m_Queue.front());
    m_Queue.pop_front();
    return bytes;
}

std::size_t Event_receiver::pending() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Queue.size();
}

void Event_receiver::push(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Queue.push_back(std::move(bytes));
    }
    m_Arrived.notify_all();
}

In_process_client::In_process_client(std::string serviceId, std::string instanceId)
    : m_ServiceId(std::move(serviceId)), m_InstanceId(std::move(instanceId)) {}

std::shared_ptr<Service_endpoint> In_process_client::endpoint() const {
    return runtime::Component_singleton::get_service_registry().find(m_ServiceId, m_InstanceId);
}

bool In_process_client::available() const { return endpoint() != nullptr; }

std::unique_ptr<In_process_client::Event_subscription> In_process_client::subscribe(std::uint16_t eventId) {
    const auto service = endpoint();
    if (!service) {
        throw Transport_exception("Service not offered: " + m_ServiceId);
    }
    auto result = std::make_unique<Event_subscription>();
    // The receiver must exist before subscribing, because a provider may deliver its current value
    // from inside subscribe. The callback shares ownership of it, so the queue outlives any
    // delivery still running.
    result->m_Receiver = std::make_shared<Event_receiver>();
    result->m_Subscription = service->subscribe(
        eventId, [receiver = result->m_Receiver](const ox::com::runtime::Serialized_payload& payload) {
            receiver->push(payload.bytes());
        });
    // Null means that the endpoint refused, for instance because the event index is out of range
    // or the offer ended after the lookup.
    if (!result->m_Subscription) {
        throw Transport_exception("Event not available: " + m_ServiceId + " " + std::to_string(eventId));
    }
    return result;
}

std::future<Method_reply> In_process_client::call(std::uint16_t methodId, std::vector<std::uint8_t> request) {
    const auto service = endpoint();
    if (!service) {
        throw Transport_exception("Service not offered: " + m_ServiceId);
    }
    // The promise lives as long as the reply callback. If the callback is dropped unanswered, the
    // future ends with a broken_promise error instead of waiting forever.
    auto promise = std::make_shared<std::promise<Method_reply>>();
    auto future = promise->get_future();
    cpp_binding::Reply_callback reply = [promise](std::uint8_t code, ox::com::runtime::Serialized_payload payload) {
        try {
            promise->set_value(Method_reply{code, payload.bytes()});
        } catch (const std::future_error&) {
            // A second reply to one call is ignored.
        }
    };
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(std::move(request));
    // The provider may reply inside this call, so the future can be ready before it is returned.
    if (!service->call_method(methodId, m_NextCallId++, ox::com::runtime::make_payload(0, std::move(buffer)),
                              std::move(reply))) {
        throw Transport_exception("Method call not taken: " + m_ServiceId + " " + std::to_string(methodId));
    }
    return future;
}

// The empty callback tells the provider that no reply is expected. A service that is not offered,
// or a refused call, gives false here, where call() throws.
bool In_process_client::call_without_reply(std::uint16_t methodId) {
    const auto service = endpoint();
    return service && service->call_method(methodId, m_NextCallId++, ox::com::runtime::Serialized_payload{}, {});
}

}  // namespace rk::com::transport

/*
 * Keeps the client side of one service instance: its availability, its event subscriptions and its
 * method calls in progress. A request enters the call table under a new id, and whichever comes
 * first of the reply, the timeout, the loss of the service and the end of the port takes it out
 * and finishes it; the others then find nothing. Callbacks for calls hold the table weakly, so
 * they may run after the port is gone, while the watch and the subscriptions capture the port
 * itself and are therefore ended first in its destructor. Rport checks its arguments and forwards
 * to the port.
 */
#include "rk/com/cpp_binding/proxy/client_port.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "rk/com/cpp_binding/proxy/rport.h"
#include "rk/com/exceptions.h"
#include "rk/com/log/logger.h"
#include "rk/com/runtime/component_singleton.h"

namespace rk::com::cpp_binding::proxy {

namespace {
// Shared by all ports of the process.
std::atomic<std::uint64_t> g_lateReplies{0};
}

// Read once for each request, so a change affects later calls and not the timers already posted.
std::atomic<std::chrono::milliseconds::rep> Client_port::call_timeout_ms{2000};

namespace detail {

// The calls of one port in progress. Shared with the reply callbacks that the transports hold, so
// that a reply after its port is gone finds nothing and is dropped.
class Call_table {
public:
    struct Call {
        std::uint16_t method_index{0};
        Reply_callback reply;
        std::promise<std::shared_ptr<ox::com::runtime::Method_call>> done;
    };

    // Nothing when the table is full; the call has then ended with not_sent already.
    std::optional<std::uint64_t> add(Call call) {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_Calls.size() < Client_port::max_pending_calls) {
                const auto id = m_NextId++;
                m_Calls.emplace(id, std::move(call));
                return id;
            }
        }
        // Reached only when the table was full, so `call` has not been moved from. The mutex is
        // released by now, and a reply handler may use the table again.
        finish(call, return_code::not_sent, {});
        return std::nullopt;
    }

    // False when the call has ended already.
    bool complete(std::uint64_t id, std::uint8_t code, ox::com::runtime::Serialized_payload payload) {
        Call call;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            const auto it = m_Calls.find(id);
            if (it == m_Calls.end()) return false;
            // Taking the call out under the lock decides which ending wins: a second complete()
            // with the same id returns false, so the handler runs once. It runs after the lock is
            // released.
            call = std::move(it->second);
            m_Calls.erase(it);
        }
        finish(call, code, std::move(payload));
        return true;
    }

    // A copy, so that the caller can complete the calls one by one without holding the mutex,
    // which complete() takes itself.
    std::vector<std::uint64_t> ids() const {
        std::vector<std::uint64_t> result;
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const auto& [id, call] : m_Calls) result.push_back(id);
        return result;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls.size();
    }

private:
    // The reply handler is the binding's; nothing it throws goes further than here.
    static void finish(Call& call, std::uint8_t code, ox::com::runtime::Serialized_payload payload) {
        try {
            if (call.reply) call.reply(code, std::move(payload));
        } catch (const std::exception& e) {
            log::runtime_logger().LogError() << "Exception escaped a reply handler:" << e.what();
        } catch (...) {
            log::runtime_logger().LogError() << "Unknown exception escaped a reply handler";
        }
        // Destroys the handler and what it captured before the future becomes ready, so that a
        // thread woken by the future does not find them still held here.
        call.reply = nullptr;
        try {
            call.done.set_value(std::make_shared<ox::com::runtime::Method_call>(
                ox::com::runtime::Method_call{call.method_index, code}));
        } catch (...) {
        }
    }

    mutable std::mutex m_Mutex;
    // Ids are not reused, so a timer or loss job that runs late cannot end a newer call.
    std::uint64_t m_NextId{1};              // guarded by m_Mutex
    std::map<std::uint64_t, Call> m_Calls;  // guarded by m_Mutex
};

}  // namespace detail

Client_port::Client_port(const ox::com::runtime::Service_handle& handle,
                         connector::Service_interface_description description)
    : m_Info(handle.service_info()),
      m_Description(description),
      m_Instance(handle.instance()),
      m_Calls(std::make_shared<detail::Call_table>()) {
    if (!m_Instance) {
        throw Invalid_argument_exception("Service handle without a service instance");
    }
    // The state as the watch begins, then each change in order: a loss reported while this port
    // is being built is never overwritten by what it replaced.
    m_Watch = m_Instance->watch_availability([this](bool available) {
        m_State.store(available ? service_state_available : service_state_not_available, std::memory_order_release);
        // Only the calls in the table at this moment are ended for the loss. One added later is
        // ended by request() when the instance refuses it, else by its reply or its timeout.
        auto ids = available ? std::vector<std::uint64_t>() : m_Calls->ids();
        if (!ids.empty()) {
            // Ended on the runtime's worker, not on the thread that reports the loss.
            runtime::Component_singleton::get_worker().post(
                [calls = std::weak_ptr<detail::Call_table>(m_Calls), ids = std::move(ids)] {
                    // The port may be gone before the worker gets here, and a call answered
                    // meanwhile is skipped by complete().
                    if (auto table = calls.lock()) {
                        for (const auto id : ids) table->complete(id, return_code::not_available, {});
                    }
                });
        }
    });
}

Client_port::~Client_port() {
    m_Watch.reset();
    std::map<std::uint16_t, std::unique_ptr<transport::Subscription>> ended;
    {
        std::lock_guard<std::mutex> lock(m_SubscriptionMutex);
        // Swapped out so that the subscriptions end without m_SubscriptionMutex held; ending one
        // can wait for a delivery in progress. They must end before the members go, since their
        // callbacks capture this port.
        ended.swap(m_Subscriptions);
    }
    ended.clear();
    end_calls(return_code::abandoned);
}

// Keeps a pointer only: the entry stays the caller's and must outlive its use here. Registering an
// index again replaces its entry.
void Client_port::register_event(std::uint16_t index, Event_ptr_base& entry) {
    std::lock_guard<std::mutex> lock(m_EntryMutex);
    m_Entries[index] = &entry;
}

Event_ptr_base* Client_port::entry_of(std::uint16_t index) const {
    std::lock_guard<std::mutex> lock(m_EntryMutex);
    const auto it = m_Entries.find(index);
    return it == m_Entries.end() ? nullptr : it->second;
}

void Client_port::deliver(std::uint16_t index, const ox::com::runtime::Serialized_payload& payload) {
    auto* entry = entry_of(index);
    if (entry == nullptr) return;
    // Holds the event for the length of the call; a payload for an event already gone is dropped.
    // m_EntryMutex is not held while the event runs.
    const auto event = entry->lock();
    if (!event) return;
    try {
        event->event_updated(payload);
    } catch (const std::exception& e) {
        log::runtime_logger().LogError() << "Event delivery failed:" << m_Info.service_id.to_string() << index
                                         << e.what();
    } catch (...) {
        log::runtime_logger().LogError() << "Event delivery failed:" << m_Info.service_id.to_string() << index;
    }
}

void Client_port::state_changed(std::uint16_t index, Subscription_state state) {
    auto* entry = entry_of(index);
    if (entry == nullptr) return;
    const auto event = entry->lock();
    if (event) event->subscription_state_changed(state);
}

void Client_port::subscribe_event(std::uint16_t index) {
    std::lock_guard<std::mutex> lock(m_SubscriptionMutex);
    // An index already subscribed is left as it is. The mutex stays held through subscribe(), so
    // two threads cannot both subscribe the same index.
    if (m_Subscriptions.count(index) != 0) return;
    m_Subscriptions[index] = m_Instance->subscribe(
        index, [this, index](const ox::com::runtime::Serialized_payload& payload) { deliver(index, payload); },
        [this, index](Subscription_state state) { state_changed(index, state); });
}

void Client_port::unsubscribe_event(std::uint16_t index) {
    std::unique_ptr<transport::Subscription> ended;
    std::lock_guard<std::mutex> lock(m_SubscriptionMutex);
    const auto it = m_Subscriptions.find(index);
    if (it == m_Subscriptions.end()) return;
    ended = std::move(it->second);
    m_Subscriptions.erase(it);
    ended.reset();  // waits for a delivery in progress
}

std::future<std::shared_ptr<ox::com::runtime::Method_call>> Client_port::request(
    std::uint16_t methodIndex, ox::com::runtime::Serialized_payload payload, Reply_callback reply) {
    detail::Call_table::Call call;
    call.method_index = methodIndex;
    call.reply = std::move(reply);
    // Taken before the call is moved into the table, where another thread may finish it at once.
    auto future = call.done.get_future();
    const auto id = m_Calls->add(std::move(call));
    // The table was full: the handler has already run with not_sent, and the future is ready.
    if (!id) return future;
    const std::weak_ptr<detail::Call_table> calls = m_Calls;
    // Posted before the call is sent, so that one without an answer still ends. The timer is not
    // cancelled by a reply; it then finds no such id and does nothing.
    runtime::Component_singleton::get_worker().post_after(std::chrono::milliseconds(call_timeout_ms.load()),
                                                          [calls, id = *id] {
                                                              if (auto table = calls.lock()) {
                                                                  table->complete(id, return_code::no_reply, {});
                                                              }
                                                          });
    const auto result =
        m_Instance->call(methodIndex, std::move(payload),
                         [calls, id = *id](std::uint8_t code, ox::com::runtime::Serialized_payload replyPayload) {
                             const auto table = calls.lock();
                             // With the default of 2000 ms, a reply after 2500 ms normally finds
                             // its id already taken out by the timer and is counted as late, as is
                             // one whose port is gone.
                             if (!table || !table->complete(id, code, std::move(replyPayload))) ++g_lateReplies;
                         });
    // Any other result leaves the call in the table for its reply or its timeout. If the call has
    // ended already, complete() changes nothing.
    if (result == transport::Remote_instance::Call_result::not_available) {
        m_Calls->complete(*id, return_code::not_available, {});
    } else if (result == transport::Remote_instance::Call_result::not_sent) {
        m_Calls->complete(*id, return_code::not_sent, {});
    }
    return future;
}

void Client_port::end_calls(std::uint8_t code) {
    // Works on a snapshot of the ids: a call added after it is not ended here.
    for (const auto id : m_Calls->ids()) m_Calls->complete(id, code, {});
}

std::size_t Client_port::pending_calls() const { return m_Calls->size(); }

std::uint64_t Client_port::late_replies() noexcept { return g_lateReplies.load(); }

// ---- Rport ----

Rport::Rport(const ox::com::runtime::Service_handle& handle,
             const connector::Service_interface_description& description)
    : m_Info(handle ? handle.service_info() : Service_info{}),
      m_ClientPort(handle ? std::make_shared<Client_port>(handle, description) : nullptr) {
    // The initialisers run before this check, which is why each of them tests the handle itself.
    if (!m_ClientPort) {
        throw Invalid_argument_exception("Empty service handle");
    }
}

// The port is held by a shared pointer and may outlive this object, so its calls are ended here
// and not left to its destructor.
Rport::~Rport() { m_ClientPort->end_calls(return_code::abandoned); }

std::future<std::shared_ptr<ox::com::runtime::Method_call>> Rport::request(std::uint16_t methodIndex,
                                                                           ox::com::runtime::Serialized_payload payload,
                                                                           Reply_callback reply) {
    // Indices run from 0 to the method count less one: with 3 methods, 2 passes and 3 throws. The
    // check comes before the call enters the table, so a throw leaves nothing pending; the port
    // does not check the index itself.
    if (methodIndex >= connector::method_count(m_ClientPort->get_description())) {
        throw Invalid_argument_exception("Method index outside the interface: " + std::to_string(methodIndex));
    }
    return m_ClientPort->request(methodIndex, std::move(payload), std::move(reply));
}

}  // namespace rk::com::cpp_binding::proxy

#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"

#include <algorithm>

#include "port_core.h"

namespace rk::com::cpp_binding::skeleton {

Method_dispatcher::Method_dispatcher(Pport& port, std::unique_ptr<Method_processor> processor)
    : m_Port(&port), m_Processor(std::move(processor)) {}

Method_dispatcher::~Method_dispatcher() = default;

void Method_dispatcher::start() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = true;
        // Started again while running: the calls taken so far stay the ones a stop waits for.
        if (!m_Calls) m_Calls = std::make_shared<Calls>();
    }
    m_Port->m_Core->set_dispatcher(weak_from_this());
}

void Method_dispatcher::stop() { wait_for(close()); }

std::shared_ptr<Method_dispatcher::Calls> Method_dispatcher::close() {
    std::shared_ptr<Calls> calls;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = false;
        calls = std::move(m_Calls);
    }
    m_Port->m_Core->set_dispatcher({});
    if (calls) {
        std::lock_guard<std::mutex> lock(calls->mutex);
        calls->open = false;
    }
    return calls;
}

void Method_dispatcher::wait_for(const std::shared_ptr<Calls>& calls) {
    if (!calls) {
        return;
    }
    // Every call posted before m_Running fell holds `calls`. A peer's call that has not started
    // finds it closed and ends unrun (in the processor's time, behind whatever else waits
    // there); the others are waited for. From one of its own calls, stop waits for none.
    std::unique_lock<std::mutex> lock(calls->mutex);
    if (std::find(calls->running.begin(), calls->running.end(), std::this_thread::get_id()) != calls->running.end()) {
        return;
    }
    calls->ended.wait(lock, [&] { return calls->waiting_to_run == 0 && calls->running.empty(); });
}

Method_dispatcher::Waiting::~Waiting() {
    std::lock_guard<std::mutex> lock(calls->mutex);
    if (at_stop == Unstarted_at_stop::run && !started) {
        --calls->waiting_to_run;
        calls->ended.notify_all();
    }
}

void Method_dispatcher::register_method(std::uint16_t methodId, Request_handler handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handlers[methodId] = std::move(handler);
}

bool Method_dispatcher::dispatch(std::uint16_t methodId, std::uint16_t callId,
                                 ox::com::runtime::Serialized_payload request, Reply_callback reply,
                                 Unstarted_at_stop atStop) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Running) {
        return false;
    }
    const auto it = m_Handlers.find(methodId);
    if (it == m_Handlers.end() || !it->second) {
        return false;
    }
    auto waiting = std::make_shared<Waiting>();
    waiting->calls = m_Calls;
    waiting->at_stop = atStop;
    if (atStop == Unstarted_at_stop::run) {
        std::lock_guard<std::mutex> guard(m_Calls->mutex);
        ++m_Calls->waiting_to_run;
    }
    m_Processor->post([waiting = std::move(waiting), handler = it->second, callId, request = std::move(request),
                       reply = std::move(reply)]() mutable {
        Calls& calls = *waiting->calls;
        {
            std::lock_guard<std::mutex> guard(calls.mutex);
            if (!calls.open && waiting->at_stop == Unstarted_at_stop::drop) {
                return;  // stopped before it started: request and reply go with this task
            }
            if (waiting->at_stop == Unstarted_at_stop::run) {
                --calls.waiting_to_run;
            }
            waiting->started = true;
            calls.running.push_back(std::this_thread::get_id());
        }
        // Ends the call's run whether the handler returns or throws (the processor logs a throw).
        struct Running_scope {
            Calls& calls;
            ~Running_scope() {
                std::lock_guard<std::mutex> ended(calls.mutex);
                const auto self = std::find(calls.running.begin(), calls.running.end(), std::this_thread::get_id());
                if (self != calls.running.end()) {
                    calls.running.erase(self);
                }
                calls.ended.notify_all();
            }
        } scope{calls};
        handler(callId, std::move(reply), std::move(request));
    });
    return true;
}

Method_impl_base::Method_impl_base(std::uint16_t methodId, Request_handler handler, Method_dispatcher& dispatcher)
    : m_MethodId(methodId), m_Dispatcher(&dispatcher) {
    dispatcher.register_method(methodId, std::move(handler));
}

void Method_impl_base::reply_method(const Reply_callback& reply, std::shared_ptr<std::vector<std::uint8_t>> payload,
                                    std::uint8_t returnCode) {
    if (!reply) {
        return;
    }
    reply(returnCode, ox::com::runtime::make_payload(0, std::move(payload)));
}

}  // namespace rk::com::cpp_binding::skeleton

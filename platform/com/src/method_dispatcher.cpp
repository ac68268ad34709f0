#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"

#include "port_core.h"

namespace rk::com::cpp_binding::skeleton {

Method_dispatcher::Method_dispatcher(Pport& port, std::unique_ptr<Method_processor> processor)
    : m_Port(&port), m_Processor(std::move(processor)) {}

Method_dispatcher::~Method_dispatcher() = default;

void Method_dispatcher::start() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = true;
    }
    m_Port->m_Core->set_dispatcher(weak_from_this());
}

void Method_dispatcher::stop() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = false;
    }
    m_Port->m_Core->set_dispatcher({});
    // Every call posted before m_Running fell is known to the processor: wait for them.
    m_Processor->wait();
}

void Method_dispatcher::register_method(std::uint16_t methodId, Request_handler handler) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Handlers[methodId] = std::move(handler);
}

bool Method_dispatcher::dispatch(std::uint16_t methodId, std::uint16_t callId,
                                 ox::com::runtime::Serialized_payload request, Reply_callback reply) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (!m_Running) {
        return false;
    }
    const auto it = m_Handlers.find(methodId);
    if (it == m_Handlers.end() || !it->second) {
        return false;
    }
    m_Processor->post([handler = it->second, callId, request = std::move(request), reply = std::move(reply)]() mutable {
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

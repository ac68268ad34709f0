// The setter of a field: every Set request goes to the application's Set handler, and the value
// its future delivers is stored in the field buffer and sent back. The offer is refused while no
// Set handler is installed.
#ifndef TSRO_BINDING_FIELD_SET_H
#define TSRO_BINDING_FIELD_SET_H

#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "binding/field_buffer.h"
#include "binding/future.h"
#include "binding/json_trace.h"
#include "binding/method_impl.h"
#include "rk/com/cpp_binding/skeleton/field_handler.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/exceptions.h"

namespace rk::com::cpp_binding::skeleton {

template <typename FieldType>
using Set_handler = std::function<ox::com::Future<FieldType>(const FieldType&)>;

namespace detail {

template <typename FieldType>
ox::com::Future<FieldType> failed_future(const std::string& reason) {
    ox::com::Promise<FieldType> promise;
    promise.set_exception(std::make_exception_ptr(std::runtime_error(reason)));
    return promise.get_future();
}

// Calls the Set handler with the requested value; once its future holds a value, that value is
// stored in the buffer and passed on. A missing or throwing handler stores nothing and gives a
// future holding the failure, which the Set method answers with E_NOT_OK: a bad handler costs
// one request, not the process.
template <typename FieldType>
ox::com::Future<FieldType> internal_set(Pport& port, const Set_handler<FieldType>& handler,
                                        Field_buffer<FieldType>& buffer, const FieldType& value) {
    ox::com::Future<FieldType> handled;
    std::string failure;
    if (!handler) {
        failure = "no Set handler installed";
    } else {
        try {
            handled = handler(value);
            if (!handled.valid()) {
                failure = "Set handler returned no future";
            }
        } catch (...) {
            failure = "Set handler failed: " + current_exception_text("unknown exception");
        }
    }
    if (!failure.empty()) {
        log::trace(port.get_logger().get_target(), ara::log::LogLevel::kFatal,
                   log::incidents::Field_set_handler_exception{port.get_service_info(), 0});
        return failed_future<FieldType>(failure);
    }
    return handled.then([&buffer](ox::com::Future<FieldType> result) {
        FieldType stored = result.get();  // an exception passes on, and nothing is stored
        buffer.set_value(stored);
        return stored;
    });
}

}  // namespace detail

template <typename F>
class Field_set {
public:
    using FieldType = typename F::FieldType;

    Field_set(Method_dispatcher& dispatcher, Field_handler& handler, Field_buffer<FieldType>& buffer)
        : m_Buffer(buffer),
          m_Port(dispatcher.get_port()),
          m_SetMethod(dispatcher, [this](const FieldType& value) { return set(value); }) {
        handler.register_offer_cond_check([this] { check_offer(); });
    }
    Field_set(const Field_set&) = delete;
    Field_set& operator=(const Field_set&) = delete;

    // Replaces the Set handler (installed before the offer).
    void set_handler(Set_handler<FieldType> handler) {
        std::lock_guard<std::mutex> lock(m_HandlerMutex);
        m_Handler = std::move(handler);
    }

private:
    ox::com::Future<FieldType> set(const FieldType& value) {
        Set_handler<FieldType> handler;
        {
            std::lock_guard<std::mutex> lock(m_HandlerMutex);
            handler = m_Handler;
        }
        return detail::internal_set(m_Port, handler, m_Buffer, value);
    }

    void check_offer() const {
        std::lock_guard<std::mutex> lock(m_HandlerMutex);
        if (!m_Handler) {
            throw Illegal_state_exception("Set handler enabled but not configured");
        }
    }

    mutable std::mutex m_HandlerMutex;
    Set_handler<FieldType> m_Handler;  // guarded by m_HandlerMutex
    Field_buffer<FieldType>& m_Buffer;
    Pport& m_Port;
    // Last: it registers the dispatch of requests, which use the members above.
    Method_impl<typename F::Set, true, FieldType(const FieldType&)> m_SetMethod;
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_FIELD_SET_H

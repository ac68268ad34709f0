// The Get method of a field: per request it copies the buffered value through the getter's
// ready future, serialises it into a new payload buffer and replies with return code 0.
#ifndef TSRO_BINDING_METHOD_IMPL_H
#define TSRO_BINDING_METHOD_IMPL_H

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "binding/future.h"
#include "binding/json_trace.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"

namespace rk::com::cpp_binding::skeleton {

// SOME/IP return code of a reply whose value could not be produced.
inline constexpr std::uint8_t kReturnCodeNotOk = 1;

template <typename Method, bool IsFieldMethod, typename Signature>
class Method_impl;

// Field getter: no arguments, the field value as result.
template <typename Method, typename FieldType>
class Method_impl<Method, true, FieldType()> : public Method_impl_base {
public:
    using Getter = std::function<ox::com::Future<FieldType>()>;

    Method_impl(Method_dispatcher& dispatcher, Getter getterIn)
        : Method_impl_base(
              Method::method_id,
              [this](std::uint16_t callId, Reply_callback reply, ox::com::runtime::Serialized_payload request) {
                  Reply_callback local = std::move(reply);
                  method_call_handler(callId, std::move(local), request);
              },
              dispatcher),
          getter(std::move(getterIn)) {}

    Method_impl(const Method_impl&) = delete;
    Method_impl& operator=(const Method_impl&) = delete;

    void method_call_handler(std::uint16_t callId, Reply_callback reply,
                             const ox::com::runtime::Serialized_payload& request);
    void serialize_result(std::uint16_t callId, const Reply_callback& reply, ox::com::Future<FieldType> future);

private:
    void reply_error(std::uint16_t callId, const Reply_callback& reply, const std::string& reason) noexcept;

    Getter getter;
};

template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType()>::method_call_handler(
    std::uint16_t callId, Reply_callback reply, const ox::com::runtime::Serialized_payload& /*request*/) {
    using ara::log::LogLevel;
    Pport& port = get_dispatcher().get_port();
    auto& target = port.get_logger().get_target();
    const Service_info& info = port.get_service_info();
    if (!reply) {
        log::trace(target, LogLevel::kError, log::incidents::Method_call_request_err{info, Method::method_id, 10});
        return;
    }
    log::trace(target, LogLevel::kVerbose,
               log::incidents::Method_call_request_process{info, Method::method_id, callId});
    ox::com::Future<FieldType> value;
    try {
        value = getter();
    } catch (...) {
        log::trace(target, LogLevel::kFatal, log::incidents::Method_call_request_exception{info, Method::method_id});
        // The caller gets an error instead of waiting for a reply that never comes.
        std::string reason = "getter failed";
        try {
            throw;
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        reply_error(callId, reply, reason);
        throw;
    }
    auto done = value.then([this, callId, reply = std::move(reply)](ox::com::Future<FieldType> future) {
        serialize_result(callId, reply, std::move(future));
    });
    (void)done;  // dropped at once, with anything stored in it
}

template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType()>::serialize_result(std::uint16_t callId, const Reply_callback& reply,
                                                              ox::com::Future<FieldType> future) {
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    try {
        buffer = get_shared_payload(24);
        FieldType result = future.get();
        someip::serialization::serialize_field_value(*buffer, result);
        const Pport& port = get_dispatcher().get_port();
        log::trace(port.get_logger().get_target(), ara::log::LogLevel::kDebug,
                   log::incidents::Method_call_response_tx{port.get_service_info(), get_method_id(), callId, 0},
                   result);
    } catch (const std::exception& e) {
        reply_error(callId, reply, e.what());
        return;
    } catch (...) {
        reply_error(callId, reply, "unknown failure");
        return;
    }
    reply_method(reply, std::move(buffer), 0);
}

template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType()>::reply_error(std::uint16_t callId, const Reply_callback& reply,
                                                         const std::string& reason) noexcept {
    try {
        const Pport& port = get_dispatcher().get_port();
        log::trace(port.get_logger().get_target(), ara::log::LogLevel::kError,
                   log::incidents::Method_call_response_err{port.get_service_info(), get_method_id(), callId,
                                                            kReturnCodeNotOk},
                   reason);
        reply_method(reply, get_shared_payload(24), kReturnCodeNotOk);
    } catch (...) {
        // Nothing more can be told to this caller.
    }
}

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_METHOD_IMPL_H

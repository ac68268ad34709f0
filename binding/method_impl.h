// The two methods of a field. Get: per request it copies the buffered value through the
// getter's ready future, serialises it into a new payload buffer and replies with return code 0.
// Set: it reads the requested value from the payload, hands it to the setter and replies with
// the value the setter's future delivers. A request that cannot be answered with a value gets
// E_NOT_OK and an empty payload, never silence.
#ifndef TSRO_BINDING_METHOD_IMPL_H
#define TSRO_BINDING_METHOD_IMPL_H

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "binding/deserialization.h"
#include "binding/future.h"
#include "binding/json_trace.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/exceptions.h"

namespace rk::com::cpp_binding::skeleton {

template <typename Method, bool IsFieldMethod, typename Signature>
class Method_impl;

namespace detail {

// Answers a call whose value could not be produced: trace, E_NOT_OK, empty payload.
void reply_not_ok(const Method_impl_base& method, std::uint16_t callId, const Reply_callback& reply,
                  const std::string& reason) noexcept;

// The text of the exception being handled (for a trace).
std::string current_exception_text(const char* fallback);

// An application error's trace text: "Exception: " and its what() text.
std::string application_error_text(const Application_error_exception& error);

// Takes the future's value, serialises it into a new payload and replies with it. An application
// error in the future is answered with its own payload and return code; another exception, or a
// value that cannot be serialised, gets reply_not_ok.
template <typename FieldType>
void serialize_and_reply(const Method_impl_base& method, std::uint16_t callId, const Reply_callback& reply,
                         ox::com::Future<FieldType> future) {
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    std::uint8_t code = kReturnCodeOk;
    try {
        buffer = get_shared_payload(24);
        const Pport& port = method.get_dispatcher().get_port();
        auto& target = port.get_logger().get_target();
        try {
            FieldType result = future.get();
            someip::serialization::serialize_field_value(*buffer, result);
            log::trace(target, ara::log::LogLevel::kDebug,
                       log::incidents::Method_call_response_tx{port.get_service_info(), method.get_method_id(), callId,
                                                               kReturnCodeOk},
                       result);
        } catch (const Application_error_exception& error) {
            buffer->clear();
            error.serialize(*buffer);
            code = error.get_error_code();
            log::trace(
                target, ara::log::LogLevel::kDebug,
                log::incidents::Method_call_response_tx{port.get_service_info(), method.get_method_id(), callId, code},
                application_error_text(error));
        }
    } catch (...) {
        reply_not_ok(method, callId, reply, current_exception_text("unknown failure"));
        return;
    }
    Method_impl_base::reply_method(reply, std::move(buffer), code);
}

}  // namespace detail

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
        detail::reply_not_ok(*this, callId, reply, detail::current_exception_text("getter failed"));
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
    detail::serialize_and_reply(*this, callId, reply, std::move(future));
}

// Field setter: the requested value in, the value to store and reply with out.
template <typename Method, typename FieldType>
class Method_impl<Method, true, FieldType(const FieldType&)> : public Method_impl_base {
public:
    using Setter = std::function<ox::com::Future<FieldType>(const FieldType&)>;

    Method_impl(Method_dispatcher& dispatcher, Setter setterIn)
        : Method_impl_base(
              Method::method_id,
              [this](std::uint16_t callId, Reply_callback reply, ox::com::runtime::Serialized_payload request) {
                  Reply_callback local = std::move(reply);
                  method_call_handler(callId, std::move(local), request);
              },
              dispatcher),
          setter(std::move(setterIn)) {}
    ~Method_impl() override = default;

    Method_impl(const Method_impl&) = delete;
    Method_impl& operator=(const Method_impl&) = delete;

    void method_call_handler(std::uint16_t callId, Reply_callback reply,
                             const ox::com::runtime::Serialized_payload& request);
    void serialize_result(std::uint16_t callId, const Reply_callback& reply, ox::com::Future<FieldType> future);

private:
    // Counts a refusal; warns at the first and then at every power of two, so that a flood of
    // them leaves a handful of lines.
    void warn_over_bound(const Service_info& info) noexcept;

    Setter setter;
    std::atomic<std::uint64_t> m_OverBound{0};  // Set requests refused for holding more than the field's bound
};

}  // namespace rk::com::cpp_binding::skeleton

#include "binding/detail/set_method_impl.h"

#endif  // TSRO_BINDING_METHOD_IMPL_H

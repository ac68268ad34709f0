// Bodies of the Set method (included at the end of binding/method_impl.h).
#ifndef TSRO_BINDING_DETAIL_SET_METHOD_IMPL_H
#define TSRO_BINDING_DETAIL_SET_METHOD_IMPL_H

#include <span>

namespace rk::com::cpp_binding::skeleton {

// Serves a request to set a field: decodes the payload into records, hands them to the setter and
// replies once the setter's future is fulfilled. A payload that cannot be decoded, or that exceeds
// the field's bound, is answered as malformed and never reaches the setter. Results and errors
// delivered through the future go to serialize_result, while an exception thrown by the setter
// call itself is answered here and then rethrown.
template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType(const FieldType&)>::method_call_handler(
    std::uint16_t callId, Reply_callback reply, const ox::com::runtime::Serialized_payload& request) {
    using ara::log::LogLevel;
    using Record = typename FieldType::value_type;
    Pport& port = get_dispatcher().get_port();
    auto& target = port.get_logger().get_target();
    const Service_info& info = port.get_service_info();
    // Without a callback no outcome could be reported, so the request is dropped before decoding
    // and the setter does not run.
    if (!reply) {
        log::trace(target, LogLevel::kError, log::incidents::Method_call_request_err{info, Method::method_id, 10});
        return;
    }
    FieldType value;
    try {
        // A null start becomes an empty span, which fails on the 4-byte array length and is
        // answered as malformed. A valid empty array still carries that length, as 0.
        const std::span<const std::uint8_t> bytes(
            request.first, request.first == nullptr ? 0U : static_cast<std::size_t>(request.last - request.first));
        value = someip::serialization::deserialize_field_value<Record>(bytes);
    } catch (const someip::serialization::detail::Bound_exceeded& e) {
        // Refused while reading, before anything is locked or logged per record.
        log::trace(target, LogLevel::kVerbose,
                   log::incidents::Method_call_request_process{info, Method::method_id, callId}, std::string(e.what()));
        // Bound_exceeded derives from std::exception, so its handler has to come first; otherwise
        // these refusals would be answered but not counted.
        warn_over_bound(info);
        reply_method(reply, get_shared_payload(0), kReturnCodeMalformedRequest);
        return;
    } catch (const std::exception& e) {
        log::trace(target, LogLevel::kVerbose,
                   log::incidents::Method_call_request_process{info, Method::method_id, callId}, std::string(e.what()));
        reply_method(reply, get_shared_payload(0), kReturnCodeMalformedRequest);
        return;
    }
    log::trace(target, LogLevel::kVerbose, log::incidents::Method_call_request_process{info, Method::method_id, callId},
               json::serialization::Request_value<Record>{value});
    try {
        ox::com::Future<FieldType> result = setter(value);
        // The continuation runs right here if the result is ready, otherwise on the thread that
        // fulfils the promise. This object must still exist then; callId and reply are copied
        // because the call may have returned by that time.
        auto done = result.then([this, callId, reply](ox::com::Future<FieldType> future) {
            serialize_result(callId, reply, std::move(future));
        });
        (void)done;  // dropped at once: serialize_result answers every outcome itself
    } catch (...) {
        log::trace(target, LogLevel::kFatal, log::incidents::Method_call_request_exception{info, Method::method_id});
        // The caller gets an error instead of waiting for a reply that never comes.
        detail::reply_not_ok(*this, callId, reply, detail::current_exception_text("setter failed"));
        // The reply goes out first, as the rethrow leaves the handler.
        throw;
    }
}

template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType(const FieldType&)>::warn_over_bound(const Service_info& info) noexcept {
    const auto count = ++m_OverBound;
    // Lets only powers of two through, so a flood cannot fill the log: counts 1, 2, 4 and 8 warn,
    // while 6 & 5 = 4 returns. A thousand refusals give ten warnings.
    if ((count & (count - 1U)) != 0U) return;
    try {
        get_dispatcher().get_port().get_logger().get_logger().LogWarn()
            << "Set request over its field's bound refused: service" << info.service_id.to_string() << "instance"
            << info.instance_id.to_string() << "method" << Method::method_id << "count" << count;
    } catch (...) {
        // A warning never disturbs the answer.
    }
}

// Called from the continuation with a future that is already ready, holding a value or an
// exception, so fetching its result does not block.
template <typename Method, typename FieldType>
void Method_impl<Method, true, FieldType(const FieldType&)>::serialize_result(std::uint16_t callId,
                                                                              const Reply_callback& reply,
                                                                              ox::com::Future<FieldType> future) {
    detail::serialize_and_reply(*this, callId, reply, std::move(future));
}

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_DETAIL_SET_METHOD_IMPL_H

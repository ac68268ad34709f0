/*
 * Turns failed field calls into trace text and, where no value can be sent, an error reply; the
 * reason is logged, not sent to the caller.
 */
#include "binding/method_impl.h"

namespace rk::com::cpp_binding::skeleton::detail {

void reply_not_ok(const Method_impl_base& method, std::uint16_t callId, const Reply_callback& reply,
                  const std::string& reason) noexcept {
    // The function is noexcept, so an exception leaving this block would end the process.
    try {
        const Pport& port = method.get_dispatcher().get_port();
        log::trace(port.get_logger().get_target(), ara::log::LogLevel::kError,
                   log::incidents::Method_call_response_err{port.get_service_info(), method.get_method_id(), callId,
                                                            kReturnCodeNotOk},
                   reason);
        Method_impl_base::reply_method(reply, get_shared_payload(24), kReturnCodeNotOk);
    } catch (...) {
        // Nothing more can be told to this caller.
    }
}

std::string application_error_text(const Application_error_exception& error) {
    const char* const text = error.what();
    // Appending a null pointer to a std::string is undefined, hence the substitute text.
    return std::string("Exception: ") + (text != nullptr ? text : "what() returned null ptr");
}

std::string current_exception_text(const char* fallback) {
    try {
        // Rethrows the exception in flight to sort it by type; outside a catch block this would
        // call std::terminate.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return fallback;
    }
}

}  // namespace rk::com::cpp_binding::skeleton::detail

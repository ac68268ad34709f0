// The method objects of a proxy's fields. A field's Set sends the new value as a request through
// the proxy's port and returns the future of the value that the service sends back; errors of
// the call reach the caller as exceptions stored in that future. Get method objects exist with
// their fields and have no call operation.
#ifndef TSRO_BINDING_PROXY_METHOD_H
#define TSRO_BINDING_PROXY_METHOD_H

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/deserialization.h"
#include "binding/future.h"
#include "binding/json_trace.h"
#include "binding/serialization.h"
#include "ox/com/runtime/service_handle.h"
#include "rk/com/cpp_binding/proxy/client_port.h"
#include "rk/com/cpp_binding/proxy/rport.h"
#include "rk/com/exceptions.h"

namespace rk::com::cpp_binding::proxy {

// Code of the Transport_exception stored when a reply cannot be read or its code is not one the
// runtime gives.
inline constexpr std::uint8_t kInvalidReplyCode = 0x8A;

class Method_impl_base {
public:
    explicit Method_impl_base(Rport& port) noexcept : m_Port(&port) {}
    virtual ~Method_impl_base() = default;
    Method_impl_base(const Method_impl_base&) = delete;
    Method_impl_base& operator=(const Method_impl_base&) = delete;

    // Installs into the promise's record the cleanup that the caller's future runs when it goes:
    // it traces the cancellation when the runtime's call is not over by then.
    template <typename Promise_ptr>
    void add_cleanup(Promise_ptr promise, ox::com::Future<std::shared_ptr<ox::com::runtime::Method_call>> call,
                     log::incidents::Method_call_request_cancelled&& incident) const {
        // The logger is the process-lifetime binding logger: the cleanup may run after the port.
        auto& logger = m_Port->get_logger();
        auto handle =
            std::make_shared<ox::com::Future<std::shared_ptr<ox::com::runtime::Method_call>>>(std::move(call));
        promise->set_on_destroy([handle, incident = std::move(incident), &logger] {
            if (!handle->valid() || handle->wait_for(std::chrono::milliseconds(0)) != ox::com::Future_status::ready) {
                log::trace(logger.get_target(), ara::log::LogLevel::kInfo, incident);
            }
        });
    }

protected:
    Rport* m_Port;
};

namespace detail {

// "Exception: " and the exception's text, as the error traces of a call give it.
inline std::string exception_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("Exception: ") + (e.what() != nullptr ? e.what() : "what() returned null ptr");
    } catch (...) {
        return "Exception: what() returned null ptr";
    }
}

// Stores the failure, once; a result stored already (a second reply) is left as it is, so that
// nothing escapes onto the runtime's thread.
template <typename Promise_ptr>
void store_failure(const Promise_ptr& promise, std::exception_ptr error) noexcept {
    try {
        promise->set_exception(std::move(error));
    } catch (...) {
    }
}

// A reply with a non-zero return code: an application error of the method, or the runtime's
// code mapped to its exception.
template <typename F, typename Promise_ptr, typename Payload>
void handle_error(rk::com::log::Generic_logger& logger, const Service_info& info, std::uint8_t returnCode,
                  Promise_ptr promise, Payload reply) noexcept {
    using ara::log::LogLevel;
    auto& target = logger.get_target();
    try {
        const std::vector<std::uint8_t> bytes = reply.bytes();
        if (auto application = F::GetApplicationErrorExceptionPtr(returnCode, bytes)) {
            log::trace(target, LogLevel::kDebug,
                       log::incidents::Method_call_response_rx{info, F::method_id, returnCode},
                       exception_text(application));
            promise->set_exception(application);
            return;
        }
        std::exception_ptr error;
        switch (returnCode) {
            case return_code::not_sent:
            case return_code::no_reply:
            case return_code::abandoned:
                error = std::make_exception_ptr(Transport_exception(returnCode));
                log::trace(target, LogLevel::kError,
                           log::incidents::Method_call_request_err{info, F::method_id, returnCode},
                           exception_text(error));
                break;
            case return_code::not_available:
                error = std::make_exception_ptr(Service_not_available_exception());
                log::trace(target, LogLevel::kError,
                           log::incidents::Method_call_request_err{info, F::method_id, returnCode},
                           exception_text(error));
                break;
            default:
                error = std::make_exception_ptr(Transport_exception(kInvalidReplyCode));
                log::trace(target, LogLevel::kError,
                           log::incidents::Method_call_response_invalid_code{info, F::method_id, returnCode},
                           exception_text(error));
                break;
        }
        promise->set_exception(error);
    } catch (const std::exception& e) {
        log::trace(target, LogLevel::kError,
                   log::incidents::Method_call_deserializer_exception{info, F::method_id, returnCode},
                   std::string(e.what()));
        store_failure(promise, std::make_exception_ptr(Transport_exception(kInvalidReplyCode)));
    } catch (...) {
        store_failure(promise, std::make_exception_ptr(Transport_exception(kInvalidReplyCode)));
    }
}

// The reply handler of one Set call. It holds the port's logger, which is the process-lifetime
// binding logger (never the port's own object), a share of the promise and a copy of the service
// identity, so that a reply after the proxy is gone is still read and stored safely.
template <typename F, typename R>
class Set_reply_handler {
public:
    using Record = typename R::value_type;

    Set_reply_handler(rk::com::log::Generic_logger& logger, std::shared_ptr<ox::com::Promise<R>> promise,
                      Service_info info)
        : m_Logger(&logger), m_Promise(std::move(promise)), m_Info(std::move(info)) {}

    void operator()(std::uint8_t returnCode, ox::com::runtime::Serialized_payload reply) noexcept {
        if (returnCode != 0) {
            handle_error<F>(*m_Logger, m_Info, returnCode, m_Promise, std::move(reply));
            return;
        }
        auto& target = m_Logger->get_target();
        try {
            const std::vector<std::uint8_t> bytes = reply.bytes();
            R value = someip::serialization::deserialize_field_value<Record>(bytes);
            log::trace(target, ara::log::LogLevel::kDebug,
                       log::incidents::Method_call_response_rx{m_Info, F::method_id, 0}, value);
            m_Promise->set_value(std::move(value));
        } catch (const std::exception& e) {
            log::trace(target, ara::log::LogLevel::kError,
                       log::incidents::Method_call_deserializer_exception{m_Info, F::method_id, 0},
                       std::string(e.what()));
            store_failure(m_Promise, std::make_exception_ptr(Transport_exception(kInvalidReplyCode)));
        } catch (...) {
            store_failure(m_Promise, std::make_exception_ptr(Transport_exception(kInvalidReplyCode)));
        }
    }

private:
    rk::com::log::Generic_logger* m_Logger;
    std::shared_ptr<ox::com::Promise<R>> m_Promise;
    Service_info m_Info;
};

}  // namespace detail

template <typename F, bool IsFieldMethod, typename Signature>
class Method_impl;

// A field's Get: present with its field, never called.
template <typename F, typename R>
class Method_impl<F, true, R()> : private Method_impl_base {
public:
    using Method_impl_base::Method_impl_base;
};

// A field's Set.
template <typename F, typename R>
class Method_impl<F, true, R(const R&)> : private Method_impl_base {
public:
    using Method_impl_base::Method_impl_base;

    // Throws Service_not_available_exception (nothing sent) when the instance is not available;
    // overflow_error when the value does not fit its length fields. Every other failure is
    // stored in the returned future.
    ox::com::Future<R> operator()(const R& value) const {
        const Service_info info = m_Port->get_service_info();
        if (m_Port->get_client_port()->get_service_state() != service_state_available) {
            throw Service_not_available_exception();
        }
        auto& logger = m_Port->get_logger();
        log::trace(logger.get_target(), ara::log::LogLevel::kDebug,
                   log::incidents::Method_call_request_tx{info, F::method_id}, value);
        auto promise = std::make_shared<ox::com::Promise<R>>();
        ox::com::Future<R> result = promise->get_future();
        auto buffer = get_shared_payload(0);
        someip::serialization::serialize_field_value(*buffer, value);
        ox::com::Future<std::shared_ptr<ox::com::runtime::Method_call>> call(
            m_Port->request(F::method_id, ox::com::runtime::make_payload(0, std::move(buffer)),
                            detail::Set_reply_handler<F, R>(logger, promise, info)));
        add_cleanup(promise, std::move(call), log::incidents::Method_call_request_cancelled{info, F::method_id});
        return result;
    }
};

}  // namespace rk::com::cpp_binding::proxy

#endif  // TSRO_BINDING_PROXY_METHOD_H

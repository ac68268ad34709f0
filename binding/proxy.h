// The proxy side of a consumed service: the search for its instances (each answer reaches the
// caller's handler on the search's own strand), the base of the generated proxy classes, which
// holds the port of one found instance, and the field object that a generated proxy holds per
// field, with the field's event subscriber and method objects.
//
// A consumed interface Svc names `service_id` and `interface_description`; each field f has
// `FieldType` and, where the field has them, `Get` and `Set` (with `method_id` and
// GetApplicationErrorExceptionPtr) and `Notify` (with `event_id` and `FieldType`).
#ifndef TSRO_BINDING_PROXY_H
#define TSRO_BINDING_PROXY_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/future.h"
#include "binding/json_trace.h"
#include "binding/proxy_event.h"
#include "binding/proxy_method.h"
#include "binding/task_dispatcher.h"
#include "ox/com/runtime/service_finder.h"
#include "ox/com/runtime/service_handle.h"
#include "rk/com/callout.h"
#include "rk/com/cpp_binding/proxy/rport.h"
#include "rk/com/deadline_guard.h"
#include "rk/com/runtime/component_singleton.h"

namespace rk::com::cpp_binding {

// The token of one running search. Copies share the search; the finder's search ends with the
// last reference to its subscription (the strand reference goes first).
struct Find_service_handle {
    std::uint32_t id{0};
    std::shared_ptr<ox::com::runtime::Service_finder::Subscription_handle> subscription;
    std::shared_ptr<Strand> strand;
};

}  // namespace rk::com::cpp_binding

namespace rk::com::cpp_binding::proxy {

template <typename Svc>
class Proxy_impl {
public:
    static constexpr unsigned long find_handler_deadline = 500;  // ms

    // One found instance; copies share the runtime's description of it.
    class Handle_type {
    public:
        explicit Handle_type(ox::com::runtime::Service_handle handle) : m_Handle(std::move(handle)) {}
        const ox::com::runtime::Service_handle& get_service_handle() const noexcept { return m_Handle; }
        const ox::com::runtime::Instance_id& get_instance_id() const noexcept { return m_Handle.instance_id(); }
        friend bool operator==(const Handle_type& a, const Handle_type& b) noexcept { return a.m_Handle == b.m_Handle; }

    private:
        ox::com::runtime::Service_handle m_Handle;
    };
    using Handler = std::function<void(std::vector<Handle_type>)>;

    static Find_service_handle start_find_service(Handler handler, const ox::com::runtime::Instance_id& instance,
                                                  rk::com::log::Generic_logger& logger) {
        Answer_callout callout{std::move(handler), instance, &logger};
        auto& pool = runtime::Component_singleton::get_thread_pool_factory()->get_thread_pool(0);
        auto strand = std::make_shared<Strand>(pool);
        auto finder = runtime::Component_singleton::get_service_finder();
        auto callback = [strand, callout](std::vector<ox::com::runtime::Service_handle> answer) {
            strand->post([callout, answer = std::move(answer)]() mutable { callout(answer); });
            return true;
        };
        auto subscription = finder->find(std::move(callback), Svc::service_id, instance);
        return make_find_service_handle(std::move(subscription), std::move(strand));
    }

    static Find_service_handle make_find_service_handle(
        std::shared_ptr<ox::com::runtime::Service_finder::Subscription_handle>&& subscription,
        std::shared_ptr<Strand>&& strand) {
        static std::atomic<std::uint32_t> find_service_handle_id{0};
        return Find_service_handle{find_service_handle_id.fetch_add(1), std::move(subscription), std::move(strand)};
    }

private:
    // Runs on the search's strand for each answer of the finder.
    struct Answer_callout {
        Handler handler;
        ox::com::runtime::Instance_id instance;
        rk::com::log::Generic_logger* logger;

        void operator()(const std::vector<ox::com::runtime::Service_handle>& answer) const {
            using ara::log::LogLevel;
            namespace incidents = ara::com::log::incidents;
            const ox::com::runtime::Service_id service(Svc::service_id);
            auto& target = logger->get_target();
            log::trace(target, LogLevel::kInfo, incidents::Find_service_result{service, instance}, answer);
            std::vector<Handle_type> handles;
            handles.reserve(answer.size());
            for (const auto& handle : answer) handles.emplace_back(handle);
            Deadline_guard guard(find_handler_deadline, [&](unsigned long elapsed) {
                log::trace(target, LogLevel::kWarn,
                           incidents::Find_service_handler_performance{service, instance, elapsed});
            });
            // A throwing handler is traced; the next answer still reaches it.
            apply_callout_with_on_exception(
                [&] { handler(std::move(handles)); },
                [&] {
                    log::trace(target, LogLevel::kFatal, incidents::Find_service_handler_exception{service, instance});
                });
        }
    };
};

namespace detail {

template <typename F>
concept Has_get = requires {
    typename F::Get;
};
template <typename F>
concept Has_set = requires {
    typename F::Set;
};
template <typename F>
concept Has_notify = requires {
    typename F::Notify;
};

// Stands in for a method or event that a field does not have.
struct Absent {
    explicit Absent(Rport& /*port*/) noexcept {}
};

template <typename F, bool = Has_get<F>>
struct Get_part {
    using type = Absent;
};
template <typename F>
struct Get_part<F, true> {
    using type = Method_impl<typename F::Get, true, typename F::FieldType()>;
};
template <typename F, bool = Has_set<F>>
struct Set_part {
    using type = Absent;
};
template <typename F>
struct Set_part<F, true> {
    using type = Method_impl<typename F::Set, true, typename F::FieldType(const typename F::FieldType&)>;
};
template <typename F, bool = Has_notify<F>>
struct Notify_part {
    using type = Absent;
};
template <typename F>
struct Notify_part<F, true> {
    using type = Event_impl<typename F::Notify>;
};

}  // namespace detail

// The binding part of one field: Get, Set and event subscriber, each where the field has it.
template <typename F>
struct Field_impl {
    explicit Field_impl(Rport& port) : get(port), set(port), notify(port) {}

    [[no_unique_address]] typename detail::Get_part<F>::type get;
    [[no_unique_address]] typename detail::Set_part<F>::type set;
    [[no_unique_address]] typename detail::Notify_part<F>::type notify;
};

}  // namespace rk::com::cpp_binding::proxy

namespace ara::com::internal::proxy {

// The base of a generated proxy class: the port of the found instance.
template <typename Svc>
class Proxy {
public:
    using HandleType = typename rk::com::cpp_binding::proxy::Proxy_impl<Svc>::Handle_type;

    // Creates the port for the handle's instance; the proxy keeps no copy of the handle.
    explicit Proxy(const HandleType& handle) {
        auto port = std::make_unique<rk::com::cpp_binding::proxy::Rport>(handle.get_service_handle(),
                                                                         Svc::interface_description);
        rk::com::cpp_binding::log::trace(
            port->get_logger().get_target(), ara::log::LogLevel::kInfo,
            rk::com::cpp_binding::log::incidents::Service_proxy_constructed{port->get_service_info()});
        m_Port = std::move(port);
    }
    virtual ~Proxy() = default;
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    static rk::com::cpp_binding::Find_service_handle StartFindService(
        std::function<void(std::vector<HandleType>)> handler, ox::com::runtime::Instance_id instance) {
        auto handle = rk::com::cpp_binding::proxy::Proxy_impl<Svc>::start_find_service(std::move(handler), instance,
                                                                                       ara::com::logger());
        rk::com::cpp_binding::log::trace(
            ara::com::logger().get_target(), ara::log::LogLevel::kInfo,
            ara::com::log::incidents::Find_service_start{ox::com::runtime::Service_id(Svc::service_id), instance},
            std::to_string(handle.id));
        return handle;
    }

    // Waits until the search's strand is idle (not when called on it); answers that come later
    // are dropped.
    static void StopFindService(rk::com::cpp_binding::Find_service_handle handle) {
        rk::com::cpp_binding::log::trace(
            ara::com::logger().get_target(), ara::log::LogLevel::kInfo,
            ara::com::log::incidents::Find_service_stop{ox::com::runtime::Service_id(Svc::service_id)},
            std::to_string(handle.id));
        if (handle.strand) {
            handle.strand->internal_wait();
        }
    }

    rk::com::cpp_binding::proxy::Rport& get_port() const noexcept { return *m_Port; }

private:
    std::unique_ptr<rk::com::cpp_binding::proxy::Rport> m_Port;
};

// One field of a generated proxy: forwards to its event subscriber and its Set.
template <typename F>
class Field {
public:
    using FieldType = typename F::FieldType;
    using Sample = std::shared_ptr<const FieldType>;

    explicit Field(rk::com::cpp_binding::proxy::Rport& port)
        : m_Impl(std::make_unique<rk::com::cpp_binding::proxy::Field_impl<F>>(port)), m_Port(&port) {}
    virtual ~Field() = default;
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    void set_receive_handler(
        std::function<void()> handler) requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        m_Impl->notify.set_receive_handler(std::move(handler));
    }
    void unset_receive_handler() requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        m_Impl->notify.unset_receive_handler();
    }
    void set_subscription_state_handler(std::function<void(rk::com::cpp_binding::Subscription_state)> handler) requires
        rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        m_Impl->notify.set_subscription_state_handler(std::move(handler));
    }
    void subscribe(std::uint8_t policy,
                   std::uint64_t cacheSize) requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        trace<rk::com::cpp_binding::log::incidents::Field_subscribe>();
        m_Impl->notify.subscribe(policy, cacheSize);
    }
    void unsubscribe() requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        trace<rk::com::cpp_binding::log::incidents::Field_unsubscribe>();
        m_Impl->notify.unsubscribe();
    }
    bool update(
        std::function<bool(const FieldType&)> filter) requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        return m_Impl->notify.update(std::move(filter));
    }
    std::vector<Sample> get_cached_samples() const requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        return m_Impl->notify.get_cached_samples();
    }
    // How many samples of the instance's event have arrived so far; it only grows, so a sample
    // taken after a reading of n arrived after the first n.
    std::int64_t samples_received() const requires rk::com::cpp_binding::proxy::detail::Has_notify<F> {
        return m_Impl->notify.get_event().end_index();
    }

    ox::com::Future<FieldType> Set(
        const FieldType& value) const requires rk::com::cpp_binding::proxy::detail::Has_set<F> {
        return m_Impl->set(value);
    }

    rk::com::cpp_binding::proxy::Rport& get_port() const noexcept { return *m_Port; }
    rk::com::cpp_binding::proxy::Field_impl<F>& get_impl() const noexcept { return *m_Impl; }

private:
    // An incident of the field's event, through the port's log target.
    template <typename Incident>
    void trace() const {
        rk::com::cpp_binding::log::trace(m_Port->get_logger().get_target(), ara::log::LogLevel::kInfo,
                                         Incident{m_Port->get_service_info(), F::Notify::event_id});
    }

    std::unique_ptr<rk::com::cpp_binding::proxy::Field_impl<F>> m_Impl;
    rk::com::cpp_binding::proxy::Rport* m_Port;
};

}  // namespace ara::com::internal::proxy

#endif  // TSRO_BINDING_PROXY_H

// The skeleton of an offered service: the core that binds it to the runtime (port, offer
// checks, method dispatcher), the base of the generated skeleton classes with the two offer
// operations, and the field object that the generated classes hold per field.
#ifndef TSRO_BINDING_SKELETON_H
#define TSRO_BINDING_SKELETON_H

#include <memory>
#include <type_traits>
#include <utility>

#include "binding/field_buffer.h"
#include "binding/field_get.h"
#include "binding/field_notify.h"
#include "binding/field_set.h"
#include "binding/json_trace.h"
#include "binding/method_processors.h"
#include "ox/com/interface.h"
#include "rk/com/cpp_binding/skeleton/field_handler.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/exceptions.h"
#include "rk/com/runtime/component_singleton.h"

namespace rk::com::cpp_binding::skeleton {

// Svc: a generated interface with `service_id` and `interface_description`.
template <typename Svc>
class Skeleton_impl : private ox::com::Interface {
public:
    Skeleton_impl(ox::com::runtime::Instance_id instanceId, Method_call_processing_mode mode)
        : pport(ox::com::runtime::Service_id(Svc::service_id), std::move(instanceId), Svc::interface_description),
          dispatcher(make_dispatcher(pport, mode)) {
        log::trace(pport.get_logger().get_target(), ara::log::LogLevel::kInfo,
                   log::incidents::Service_skeleton_constructed{pport.get_service_info()});
    }
    ~Skeleton_impl() override = default;

    Pport pport;
    Field_handler field_handler;
    std::shared_ptr<Method_dispatcher> dispatcher;

private:
    static std::shared_ptr<Method_dispatcher> make_dispatcher(Pport& port, Method_call_processing_mode mode) {
        auto factory = runtime::Component_singleton::get_thread_pool_factory();
        auto& pool = factory->get_thread_pool(1);
        auto processor = detail::make_method_processor(mode, pool);
        return std::make_shared<Method_dispatcher>(port, std::move(processor));
    }
};

}  // namespace rk::com::cpp_binding::skeleton

namespace ara::com::internal::skeleton {

template <typename Svc>
class Skeleton {
public:
    Skeleton(ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode)
        : impl(make_impl(std::move(instanceId), mode)) {}
    virtual ~Skeleton() = default;
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Runs the fields' offer checks, then starts the dispatcher and offers, in one step of the
    // port's offers and withdrawals. An offer check's Illegal_state_exception passes on and nothing
    // is started.
    void OfferService() {
        const auto info = impl->pport.get_service_info();
        rk::com::cpp_binding::log::trace(impl->pport.get_logger().get_target(), ara::log::LogLevel::kInfo,
                                         ara::com::log::incidents::Offer_service{info});
        impl->field_handler.run_offer_cond_checks();
        impl->pport.start_offer(*impl->dispatcher);
    }

    // Withdraws the offer and stops the dispatcher in one step, then waits for the calls in flight.
    // With an OfferService on another thread, the later of the two holds once both have returned.
    void StopOfferService() {
        const auto info = impl->pport.get_service_info();
        rk::com::cpp_binding::log::trace(impl->pport.get_logger().get_target(), ara::log::LogLevel::kInfo,
                                         ara::com::log::incidents::Stop_offer_service{info});
        impl->pport.stop_offer(*impl->dispatcher);
    }

    const std::unique_ptr<rk::com::cpp_binding::skeleton::Skeleton_impl<Svc>> impl;

private:
    static std::unique_ptr<rk::com::cpp_binding::skeleton::Skeleton_impl<Svc>> make_impl(
        ox::com::runtime::Instance_id instanceId, rk::com::cpp_binding::Method_call_processing_mode mode) {
        const ox::com::runtime::Instance_id traced = instanceId;
        try {
            return std::make_unique<rk::com::cpp_binding::skeleton::Skeleton_impl<Svc>>(std::move(instanceId), mode);
        } catch (const rk::com::Invalid_argument_exception& e) {
            rk::com::cpp_binding::log::trace(ara::com::logger().get_target(), ara::log::LogLevel::kFatal,
                                             ara::com::log::incidents::Service_instantiation_error{traced},
                                             std::string(e.what()));
            throw;
        }
    }
};

namespace detail {

// Which parts a field has: F::Get, F::Set and F::Notify are declared by the generated interface.
template <typename F>
concept Has_get = requires {
    F::Get::method_id;
};
template <typename F>
concept Has_set = requires {
    F::Set::method_id;
};
template <typename F>
concept Has_notify = requires {
    F::Notify::event_id;
};

// Stands in for a part the field does not have.
struct No_part {
    template <typename... Args>
    explicit No_part(Args&&...) noexcept {}
};

template <typename F>
using Get_part = std::conditional_t<Has_get<F>, rk::com::cpp_binding::skeleton::Field_get<F>, No_part>;
template <typename F>
using Set_part = std::conditional_t<Has_set<F>, rk::com::cpp_binding::skeleton::Field_set<F>, No_part>;
template <typename F>
using Notify_part = std::conditional_t<Has_notify<F>, rk::com::cpp_binding::skeleton::Field_notify<F>, No_part>;

}  // namespace detail

// One field of a generated skeleton: its value buffer and, as the interface declares them, its
// Get method, Set method and notification event (built, and their offer checks registered, in
// this order).
template <typename F>
class Field {
    static_assert(detail::Has_get<F> || detail::Has_set<F>,
                  "a field needs a Get or a Set method: declare F::Get or F::Set with its method_id");
    static_assert(!detail::Has_notify<F> || detail::Has_get<F>, "a field with F::Notify needs F::Get as well");

public:
    using FieldType = typename F::FieldType;

    struct Parts {
        Parts(rk::com::cpp_binding::skeleton::Method_dispatcher& dispatcher,
              rk::com::cpp_binding::skeleton::Field_handler& handler)
            : buffer(),
              get(dispatcher, handler, buffer),
              set(dispatcher, handler, buffer),
              notify(dispatcher, handler, buffer) {}
        rk::com::cpp_binding::skeleton::Field_buffer<FieldType> buffer;
        [[no_unique_address]] detail::Get_part<F> get;
        [[no_unique_address]] detail::Set_part<F> set;
        [[no_unique_address]] detail::Notify_part<F> notify;
    };

    Field(rk::com::cpp_binding::skeleton::Method_dispatcher& dispatcher,
          rk::com::cpp_binding::skeleton::Field_handler& handler)
        : parts(std::make_unique<Parts>(dispatcher, handler)) {}
    virtual ~Field() = default;

    // Stores the value (and notifies the subscribers of a notified field), on the calling thread.
    void Update(const FieldType& value) { parts->buffer.set_value(value); }
    // The same without a copy; `value` is left holding the field's previous value, whose storage
    // the caller may reuse.
    void Update(FieldType&& value) { parts->buffer.set_value(std::move(value)); }

    // Installs the handler that every Set request is given; it replaces an earlier one.
    void RegisterSetHandler(
        rk::com::cpp_binding::skeleton::Set_handler<FieldType> handler) requires detail::Has_set<F> {
        parts->set.set_handler(std::move(handler));
    }

    std::unique_ptr<Parts> parts;
};

}  // namespace ara::com::internal::skeleton

#endif  // TSRO_BINDING_SKELETON_H

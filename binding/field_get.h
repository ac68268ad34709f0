// The getter of a field: answers every Get from the field buffer through a ready future, and
// refuses the offer while the buffer never held a value.
#ifndef TSRO_BINDING_FIELD_GET_H
#define TSRO_BINDING_FIELD_GET_H

#include <functional>
#include <string>

#include "binding/field_buffer.h"
#include "binding/future.h"
#include "binding/method_impl.h"
#include "rk/com/cpp_binding/skeleton/field_handler.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/exceptions.h"

namespace rk::com::cpp_binding::skeleton {

namespace detail {

// A Get's work: the get handler's future when one is installed, else a ready future holding a
// copy of the buffer's value, taken under its shared lock.
template <typename F>
ox::com::Future<typename F::FieldType> internal_get(
    const std::function<ox::com::Future<typename F::FieldType>()>& getHandler,
    const Field_buffer<typename F::FieldType>& buffer) {
    if (getHandler) {
        return getHandler();
    }
    ox::com::Promise<typename F::FieldType> promise;
    {
        const auto lock = buffer.read_lock();
        promise.set_value(buffer.value_unlocked());
    }
    return promise.get_future();
}

}  // namespace detail

template <typename F>
class Field_get {
public:
    using FieldType = typename F::FieldType;

    Field_get(Method_dispatcher& dispatcher, Field_handler& handler, const Field_buffer<FieldType>& buffer)
        : m_Buffer(buffer),
          m_GetMethod(dispatcher, [this] { return detail::internal_get<F>(m_GetHandler, m_Buffer); }) {
        handler.register_offer_cond_check([this] { check_offer(); });
    }
    Field_get(const Field_get&) = delete;
    Field_get& operator=(const Field_get&) = delete;

private:
    void check_offer() const {
        bool hasValue = false;
        {
            const auto lock = m_Buffer.read_lock();
            hasValue = m_Buffer.has_value_unlocked();
        }
        if (hasValue || m_GetHandler) {
            return;
        }
        throw Illegal_state_exception("Get handler enabled but not configured and Update not called; Method_id=" +
                                      std::to_string(static_cast<int>(F::Get::method_id)));
    }

    std::function<ox::com::Future<FieldType>()> m_GetHandler;  // no service installs one
    const Field_buffer<FieldType>& m_Buffer;
    Method_impl<typename F::Get, true, FieldType()> m_GetMethod;
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_FIELD_GET_H

// The change notification of a field: every store into the buffer is serialised and sent to
// the subscribers, an update request is answered to its requester, and the offer is refused
// while the buffer never held a value.
// Locks, in order: notify_mutex, the buffer's read lock, the event's type mutex. The port's
// send runs with the first two held, so the notifications of one field never overlap.
#ifndef TSRO_BINDING_FIELD_NOTIFY_H
#define TSRO_BINDING_FIELD_NOTIFY_H

#include <mutex>
#include <string>

#include "binding/event_impl.h"
#include "binding/field_buffer.h"
#include "binding/json_trace.h"
#include "rk/com/cpp_binding/skeleton/field_handler.h"
#include "rk/com/cpp_binding/skeleton/method_dispatcher.h"
#include "rk/com/exceptions.h"

namespace rk::com::cpp_binding::skeleton {

template <typename F>
class Field_notify {
public:
    using FieldType = typename F::FieldType;

    Field_notify(const Method_dispatcher& dispatcher, Field_handler& handler, Field_buffer<FieldType>& buffer)
        : m_Event(dispatcher.get_port(), [this] { send(true); }), m_FieldBuffer(buffer) {
        handler.register_offer_cond_check([this] { check_offer(); });
        buffer.set_on_change([this](const Field_buffer<FieldType>&) { send(false); });
    }
    // The event leaves the port first, so that no update request runs on a half-destroyed field.
    ~Field_notify() { m_Event.unregister(); }
    Field_notify(const Field_notify&) = delete;
    Field_notify& operator=(const Field_notify&) = delete;

private:
    void send(bool unicast) {
        std::lock_guard<std::mutex> notifyLock(m_NotifyMutex);
        const auto readLock = m_FieldBuffer.read_lock();
        const FieldType& value = m_FieldBuffer.value_unlocked();
        auto payloads = m_Event.serialize_event_data(value);
        if (payloads.empty()) {
            return;
        }
        Pport& port = m_Event.get_port();
        auto& target = port.get_logger().get_target();
        constexpr auto eventId = Event_impl<typename F::Notify>::event_id;
        if (unicast) {
            log::trace(target, ara::log::LogLevel::kDebug, log::incidents::Event_update_tx_unicast{eventId}, value);
            port.send_event_unicast(eventId, payloads);
        } else {
            log::trace(target, ara::log::LogLevel::kDebug, log::incidents::Event_update_tx{eventId}, value);
            port.send_event(eventId, payloads);
        }
    }

    void check_offer() {
        std::lock_guard<std::mutex> notifyLock(m_NotifyMutex);
        bool hasValue = false;
        {
            const auto readLock = m_FieldBuffer.read_lock();
            hasValue = m_FieldBuffer.has_value_unlocked();
        }
        if (!hasValue) {
            throw Illegal_state_exception("Notify enabled but Update not called; Event_id=" +
                                          std::to_string(Event_impl<typename F::Notify>::event_id));
        }
    }

    Event_impl<typename F::Notify> m_Event;
    Field_buffer<FieldType>& m_FieldBuffer;
    std::mutex m_NotifyMutex;
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_FIELD_NOTIFY_H

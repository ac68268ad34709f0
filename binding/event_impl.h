// The notification event of a field as the runtime sees it: it produces the payloads of the
// serialization types the runtime asked for and answers update requests through its handler.
#ifndef TSRO_BINDING_EVENT_IMPL_H
#define TSRO_BINDING_EVENT_IMPL_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "binding/json_trace.h"
#include "binding/serialization.h"
#include "rk/com/cpp_binding/skeleton/pport.h"
#include "rk/com/cpp_binding/skeleton/provided_event_base.h"

namespace rk::com::cpp_binding::skeleton {

template <typename Notify>
class Event_impl final : public Provided_event_base {
public:
    static constexpr std::uint16_t event_id = Notify::event_id;

    Event_impl(Pport& port, std::function<void()> updateHandler)
        : m_Port(&port), m_UpdateHandler(std::move(updateHandler)) {
        m_Port->register_event(event_id, *this);
        m_Registered = true;
    }
    ~Event_impl() override { unregister(); }

    // Leaves the port; waits for runtime calls into this event in flight. Idempotent.
    void unregister() {
        if (m_Registered) {
            m_Registered = false;
            m_Port->unregister_event(event_id);
        }
    }

    void request_event_update() override {
        if (m_UpdateHandler) {
            m_UpdateHandler();
            return;
        }
        log::trace(cpp_binding::logger().get_target(), ara::log::LogLevel::kError,
                   log::incidents::Event_request_update_err{m_Port->get_service_info(), event_id});
    }

    void set_serialization_types(const std::vector<std::uint32_t>& types) override {
        std::lock_guard<std::mutex> lock(m_TypesMutex);
        m_SerializationTypes = types;
    }

    // One payload per requested type 0, each in its own buffer; serialised in place.
    template <typename Value>
    std::vector<ox::com::runtime::Serialized_payload> serialize_event_data(const Value& value) {
        std::size_t wanted = 0;
        {
            std::lock_guard<std::mutex> lock(m_TypesMutex);
            wanted = static_cast<std::size_t>(
                std::count(m_SerializationTypes.begin(), m_SerializationTypes.end(), std::uint32_t{0}));
        }
        std::vector<ox::com::runtime::Serialized_payload> payloads;
        for (std::size_t i = 0; i < wanted; ++i) {
            auto buffer = get_shared_payload(24);
            someip::serialization::serialize_field_value(*buffer, value);
            payloads.push_back(ox::com::runtime::make_payload(0, std::move(buffer)));
        }
        return payloads;
    }

    Pport& get_port() const noexcept { return *m_Port; }

private:
    Pport* m_Port;
    std::mutex m_TypesMutex;
    std::function<void()> m_UpdateHandler;
    std::vector<std::uint32_t> m_SerializationTypes{0xFFFFFFFFU};  // guarded by m_TypesMutex
    bool m_Registered{false};                                      // owner's thread only
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_EVENT_IMPL_H

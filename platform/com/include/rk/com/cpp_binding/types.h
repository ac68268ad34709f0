// Small value types shared by the runtime and the binding.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_TYPES_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_TYPES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ox/com/runtime/types.h"

namespace rk::com::connector {

// Number of methods in the upper 16 bits, number of events in the lower 16 bits.
using Service_interface_description = std::uint32_t;

constexpr std::uint16_t method_count(Service_interface_description d) noexcept {
    return static_cast<std::uint16_t>(d >> 16U);
}
constexpr std::uint16_t event_count(Service_interface_description d) noexcept {
    return static_cast<std::uint16_t>(d & 0xFFFFU);
}

}  // namespace rk::com::connector

namespace rk::com::cpp_binding {

// State of an event subscription as the runtime reports it to a subscriber. A subscriber starts
// at not_subscribed; pending lasts from the request (or the loss of the service instance, while
// the subscription is still wanted) until the service answers.
enum class Subscription_state : std::uint8_t { subscribed = 0, not_subscribed = 1, subscription_pending = 2 };

// 1: parallel on the thread pool, 2: sequential on a strand, anything else: calls are dropped.
using Method_call_processing_mode = std::uint8_t;

struct Service_info {
    ox::com::runtime::Service_id service_id;
    ox::com::runtime::Instance_id instance_id;
};

// Return codes that the binding hands to a reply callback. 0x80 is the binding's own code for a
// request whose payload cannot be read; it is no SOME/IP code, so a SOME/IP transport answers it
// with E_MALFORMED_MESSAGE on the wire.
inline constexpr std::uint8_t kReturnCodeOk = 0;
inline constexpr std::uint8_t kReturnCodeNotOk = 1;
inline constexpr std::uint8_t kReturnCodeMalformedRequest = 0x80;

// Reply path of one method call: return code (0 success) and reply payload.
using Reply_callback = std::function<void(std::uint8_t, ox::com::runtime::Serialized_payload)>;

// A new, empty payload buffer; `capacity_hint` bytes are reserved.
std::shared_ptr<std::vector<std::uint8_t>> get_shared_payload(std::size_t capacity_hint);

}  // namespace rk::com::cpp_binding

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_TYPES_H

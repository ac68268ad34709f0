// What the runtime sees of a provided event.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PROVIDED_EVENT_BASE_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PROVIDED_EVENT_BASE_H

#include <cstdint>
#include <vector>

#include "ox/com/interface.h"

namespace rk::com::cpp_binding::skeleton {

class Provided_event_base : public ox::com::Interface {
public:
    // Send the current value to the one requester (through the port's send_event_unicast).
    virtual void request_event_update() = 0;
    // The serialization types to produce from now on (0: SOME/IP).
    virtual void set_serialization_types(const std::vector<std::uint32_t>& types) = 0;
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_SKELETON_PROVIDED_EVENT_BASE_H

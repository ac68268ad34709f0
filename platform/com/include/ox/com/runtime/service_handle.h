// What the runtime tells the binding about found service instances: a handle per offer, and the
// record of a finished method call.
#ifndef TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_HANDLE_H
#define TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_HANDLE_H

#include <cstdint>
#include <memory>
#include <utility>

#include "ox/com/runtime/types.h"
#include "rk/com/cpp_binding/types.h"

namespace rk::com::transport {
class Remote_instance;
}

namespace ox::com::runtime {

// One offer of a service instance. Copies share the offer; two handles are equal when they name
// the same offer. An instance that is withdrawn and offered again gets a new offer (and handle);
// its handles stay usable: a proxy built from an old one follows the instance.
class Service_handle {
public:
    Service_handle() = default;
    // A new offer of `instance`.
    explicit Service_handle(std::shared_ptr<rk::com::transport::Remote_instance> instance,
                            rk::com::cpp_binding::Service_info info)
        : m_Offer(std::make_shared<const Offer>(Offer{std::move(info), std::move(instance)})) {}

    const Service_id& service_id() const noexcept { return m_Offer->info.service_id; }
    const Instance_id& instance_id() const noexcept { return m_Offer->info.instance_id; }
    const rk::com::cpp_binding::Service_info& service_info() const noexcept { return m_Offer->info; }
    const std::shared_ptr<rk::com::transport::Remote_instance>& instance() const noexcept { return m_Offer->instance; }
    explicit operator bool() const noexcept { return m_Offer != nullptr; }

    friend bool operator==(const Service_handle& a, const Service_handle& b) noexcept { return a.m_Offer == b.m_Offer; }

private:
    struct Offer {
        rk::com::cpp_binding::Service_info info;
        std::shared_ptr<rk::com::transport::Remote_instance> instance;
    };
    std::shared_ptr<const Offer> m_Offer;
};

// A method call that has ended: its method index and the return code its reply handler got.
struct Method_call {
    std::uint16_t method_index{0};
    std::uint8_t return_code{0};
};

}  // namespace ox::com::runtime

#endif  // TSRO_PLATFORM_OX_COM_RUNTIME_SERVICE_HANDLE_H

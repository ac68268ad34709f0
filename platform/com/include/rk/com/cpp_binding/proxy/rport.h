// The required port of a proxy: it stands for one found service instance, gives its identity,
// the binding logger and the client port, and sends the proxy's method requests.
#ifndef TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_RPORT_H
#define TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_RPORT_H

#include <cstdint>
#include <future>
#include <memory>

#include "ox/com/interface.h"
#include "ox/com/runtime/service_handle.h"
#include "rk/com/cpp_binding/proxy/client_port.h"
#include "rk/com/cpp_binding/types.h"
#include "rk/com/log/logger.h"

namespace rk::com::cpp_binding {
class Port_link : public ox::com::Interface {};
}  // namespace rk::com::cpp_binding

namespace rk::com::cpp_binding::proxy {

class Rport : public Port_link {
public:
    Rport(const ox::com::runtime::Service_handle& handle, const connector::Service_interface_description& description);
    // Calls of this port still in progress end with return_code::abandoned.
    ~Rport() override;

    const Service_info& get_service_info() const noexcept { return m_Info; }
    // The process-lifetime binding logger: reply handlers and cancellation cleanups may use it
    // after the port is gone.
    rk::com::log::Generic_logger& get_logger() const noexcept { return cpp_binding::logger(); }
    const std::shared_ptr<Client_port>& get_client_port() const noexcept { return m_ClientPort; }

    // Sends a request of the method; `reply` is called once (see Client_port for the codes).
    // Invalid_argument_exception for a method index outside the interface description.
    virtual std::future<std::shared_ptr<ox::com::runtime::Method_call>> request(
        std::uint16_t methodIndex, ox::com::runtime::Serialized_payload payload, Reply_callback reply);

private:
    const Service_info m_Info;
    const std::shared_ptr<Client_port> m_ClientPort;
};

}  // namespace rk::com::cpp_binding::proxy

#endif  // TSRO_PLATFORM_RK_COM_CPP_BINDING_PROXY_RPORT_H

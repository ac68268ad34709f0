// Feeds arbitrary datagrams to the SOME/IP receiver, on both its SD and its service path, with
// every deployed service offered so that requests and subscriptions reach the dispatch code.
// The low bits of the first byte pick one of 32 sender ports, more than the SD peer list holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "rk/com/someip/deployment.h"
#include "rk/com/transport/someip_transport.h"

namespace {

class Echo_service final : public rk::com::transport::Service_endpoint {
public:
    explicit Echo_service(const rk::com::someip::Service_deployment& d)
        : m_Info{ox::com::runtime::Service_id(std::string(d.service_id_text)),
                 ox::com::runtime::Instance_id(std::string(d.instance_id_text))} {}
    const rk::com::cpp_binding::Service_info& service_info() const noexcept override { return m_Info; }
    rk::com::connector::Service_interface_description description() const noexcept override { return 0x00010001; }
    std::unique_ptr<rk::com::transport::Subscription> subscribe(std::uint16_t,
                                                                rk::com::transport::Event_sink sink) override {
        sink(ox::com::runtime::make_payload(0, std::make_shared<std::vector<std::uint8_t>>(2, 0x55)));
        return std::make_unique<rk::com::transport::Subscription>();
    }
    bool call_method(std::uint16_t, std::uint16_t, ox::com::runtime::Serialized_payload request,
                     rk::com::cpp_binding::Reply_callback reply) override {
        reply(0, std::move(request));
        return true;
    }

private:
    rk::com::cpp_binding::Service_info m_Info;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static rk::com::transport::Service_registry registry;
    static rk::com::transport::Someip_transport sut(registry, rk::com::someip::network());
    static const bool offered = [] {
        for (const auto& deployment : rk::com::someip::services()) {
            sut.on_offer(std::make_shared<Echo_service>(deployment));
        }
        return true;
    }();
    (void)offered;
    const std::uint16_t port = static_cast<std::uint16_t>(40000U + (size > 0 ? (data[0] & 0x1FU) : 0U));
    const auto from = rk::com::transport::make_address("::1", port);
    const std::span<const std::uint8_t> datagram(data, size);
    sut.handle_sd_datagram(datagram, from);
    sut.handle_service_datagram(datagram, from);
    return 0;
}

// Feeds arbitrary datagrams to the proxy side's SOME/IP receiver, with a search running for one
// consumed service so that offers are taken; every instance it offers is subscribed and called,
// so that acks, notifications and replies reach their handling. The first byte picks one of four
// senders (three named providers and a stranger) and how far the timers are moved on before the datagram (0 to 7 half
// seconds); the rest is the datagram. What the transport sends (finds, subscriptions, requests) goes nowhere: the
// offers name any address, and a real send to one can wait for the network and reach a host.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "ara/log/logging.h"
#include "os/os_call.h"
#include "rk/com/runtime/component_singleton.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/transport/remote_instance.h"
#include "rk/com/transport/someip_client_transport.h"
#include "rk/com/transport/someip_transport.h"

namespace {

constexpr const char* kService = "tsro::fuzz::Consumed";
// clang-format off
constexpr rk::com::someip::Field_deployment kFields[] = {
    {"setOnly",  rk::com::someip::no_binding, rk::com::someip::no_binding, 0x0001, 0x0101, 0x8001, 0x0001, 0},
    {"notified", 1,                           0,                           0x0002, 0x0102, 0x8002, 0x0002, 2},
};
// clang-format on
const rk::com::someip::Service_deployment kTable[] = {{kService, "", 0x4F01, 0x0001, 1, 0, kFields}};

// The real socket calls but sendto, which takes every datagram whole and sends nothing.
const tsro::os::Api kNoSends = [] {
    tsro::os::Api api = tsro::os::RealApi();
    api.sendto = [](int, const void*, size_t length, int, const sockaddr*, socklen_t) {
        return static_cast<ssize_t>(length);
    };
    return api;
}();

std::mutex g_mutex;
std::vector<ox::com::runtime::Service_handle> g_found;  // guarded by g_mutex

struct Used {
    std::shared_ptr<rk::com::transport::Remote_instance> instance;
    std::unique_ptr<rk::com::transport::Subscription> subscription;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        ara::log::InitLogging("Tsro", "fuzz", ara::log::LogLevel::kOff, ara::log::LogMode::kConsole);
        return true;
    }();
    (void)quiet;
    static const tsro::os::ScopedApi noSends(kNoSends);
    static const auto finder = rk::com::runtime::Component_singleton::get_service_finder();
    // Three of the four senders are providers; the fourth is a stranger whose offers are dropped.
    static rk::com::transport::Someip_client_transport sut(
        finder,
        [] {
            rk::com::transport::Someip_client_settings settings;
            settings.provider_sd_endpoints = {{"::1", 40000}, {"::1", 40001}, {"::1", 40002}};
            return settings;
        }(),
        kTable);
    static const auto search = [] {
        sut.search_started(kService);
        return finder->find(
            [](std::vector<ox::com::runtime::Service_handle> handles) {
                std::lock_guard<std::mutex> lock(g_mutex);
                g_found.insert(g_found.end(), handles.begin(), handles.end());
                return true;
            },
            kService, ox::com::runtime::Instance_id("*"));
    }();
    (void)search;
    static std::vector<Used> used;
    static auto now = std::chrono::steady_clock::now();

    {
        std::vector<ox::com::runtime::Service_handle> found;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            found.swap(g_found);
        }
        for (const auto& handle : found) {
            bool known = false;
            for (const auto& u : used) known = known || u.instance == handle.instance();
            if (known || used.size() >= 16) continue;
            auto subscription = handle.instance()->subscribe(
                0, [](const ox::com::runtime::Serialized_payload&) {}, [](rk::com::cpp_binding::Subscription_state) {});
            used.push_back(Used{handle.instance(), std::move(subscription)});
        }
        for (const auto& u : used) {
            (void)u.instance->call(static_cast<std::uint16_t>(size % 4U), ox::com::runtime::Serialized_payload{},
                                   [](std::uint8_t, ox::com::runtime::Serialized_payload) {});
        }
    }
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const auto from = rk::com::transport::make_address("::1", static_cast<std::uint16_t>(40000U + (pick & 3U)));
    now += std::chrono::milliseconds(500 * ((pick >> 2U) & 7U));
    sut.run_timers(now);
    sut.handle_datagram(std::span<const std::uint8_t>(data + 1, size - 1), from);
    return 0;
}

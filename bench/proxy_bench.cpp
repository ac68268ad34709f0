// The proxy side's receive path, from a SOME/IP notification of SmartChargingTariff's tariffDatas
// to the client's receive handler, with the deployment the gateway uses:
//  - datagram: a notification handed to the client transport's receive path (no socket), its
//    value one record with every member, the nine arrays full (192 elements each): decoding, the
//    sample store, the strand;
//  - loopback: a provider on ::1 sends the notification, small and large, over UDP.
// Each sample waits for the handler before the next is sent. Prints a "RESULT" line.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

#include "ara/log/logging.h"
#include "interfaces/smartchargingtariff/smartchargingtariff_proxy.h"
#include "rk/com/someip/deployment.h"
#include "rk/com/transport/someip_client_transport.h"
#include "tests/binding/offering_peer.h"

namespace {

using namespace proxy_test;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
namespace sct = nkt::services::smartchargingtariff;
using Tariff = sct::datatypes::DT_tariffDatas_struct;
using Tariffs = std::vector<Tariff>;
using Proxy = sct::proxy::SmartChargingTariffProxy;

// Gives the field's payload only; the SOME/IP header is put in front of it later, by
// encode_message in the direct case.
Bytes serialized(const Tariffs& value) {
    Bytes out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

Tariff tariff(std::uint32_t id) {
    Tariff t;
    t.elementId = id;
    return t;
}

// The first instance that the finder reports.
Proxy::HandleType find_first() {
    std::promise<Proxy::HandleType> found;
    // The finder may report more than once, and a second set_value on the promise would throw. The
    // emptiness test comes first, so an empty report does not use up the flag.
    std::atomic<bool> done{false};
    auto search = Proxy::StartFindService(
        [&](std::vector<Proxy::HandleType> handles) {
            if (!handles.empty() && !done.exchange(true)) found.set_value(handles.front());
        },
        ox::com::runtime::Instance_id("*"));
    // Blocks without a timeout until an instance is reported. The handler refers to locals of this
    // function, so the search is stopped before they go out of scope.
    auto handle = found.get_future().get();
    Proxy::StopFindService(search);
    return handle;
}

// One record whose nine arrays hold 192 elements of four bytes each: 9 * 192 * 4 = 6,912 bytes of
// array data, before the tags, lengths and other members.
Tariffs large_value() {
    Tariff t = tariff(1);
    t.startTariffRelative = 2;
    t.endTariffRelative = 86400;
    t.currency = 978;
    t.lastSlot = 191;
    for (auto* member :
         {&t.duration, &t.startPower1, &t.cost1, &t.startPower2, &t.cost2, &t.startPower3, &t.cost3, &t.powerLimit}) {
        *member = std::vector<std::uint32_t>(192, 0x01020304U);
    }
    // The ninth array has signed elements, so it cannot join the loop over pointers to unsigned
    // vectors.
    t.costMultiplier = std::vector<std::int32_t>(192, -3);
    t.unmappedText14 = "EUR";
    t.unmappedText15 = "tariff";
    t.unmappedText16 = "";
    return Tariffs{t};
}

struct Figures {
    double p50_us;
    double p99_us;
};

// Takes its samples by value because it sorts them. The percentiles are plain indexes into the
// sorted list: of 1,000 samples, p50 is element 500 and p99 element 990.
Figures figures(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main() {
    ara::log::InitLogging("Tsro", "bench", ara::log::LogLevel::kWarn, ara::log::LogMode::kConsole);
    const auto& deployment = rk::com::someip::consumed_services();
    // The row is matched by the service's textual id; its numeric ids then serve the peer, the
    // header and the notifications, so both ends agree on them.
    const auto row = std::find_if(deployment.begin(), deployment.end(), [](const auto& s) {
        return s.service_id_text == sct::SmartChargingTariff::service_id;
    });
    if (row == deployment.end()) return 1;
    const auto* field = row->field_by_name("tariffDatas");
    const std::uint16_t kGroup = field->eventgroup_id;
    const std::uint16_t kEvent = field->event_id;
    Offering_peer peer(row->service_id, {row->instance_id}, 3);
    rk::com::transport::Someip_client_settings settings;
    // The client's service discovery has to use the peer's port, or find_first would wait for an
    // offer that never reaches it.
    settings.sd_port = peer.sd_port();
    rk::com::transport::Someip_client_transport transport(rk::com::runtime::Component_singleton::get_service_finder(),
                                                          settings, deployment);
    if (!transport.start()) return 1;
    const auto handle = find_first();
    Proxy proxy(handle);
    std::atomic<std::int64_t> handled{0};
    std::atomic<std::int64_t> at{0};
    proxy.tariffDatas.set_receive_handler([&] {
        // The time is taken on entry, so the work of update() is not in the figure. It is stored
        // before handled is raised: once wait_for sees the new count, at belongs to that sample.
        at = Clock::now().time_since_epoch().count();
        proxy.tariffDatas.update({});
        ++handled;
    });
    // Subscribed only once the handler is in place; the loop below then holds back the first
    // sample until the peer counts a subscriber.
    proxy.tariffDatas.subscribe(1, 1);
    while (peer.subscribers(kGroup) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Yields until the handler has run count times in all, or gives up after two seconds. The
    // stamp comes from the handler, so the polling here adds nothing to a sample.
    const auto wait_for = [&](std::int64_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (handled < count && Clock::now() < deadline) std::this_thread::yield();
        return handled >= count;
    };
    // A sample that times out is left out, so the result can hold fewer values than samples.
    const auto run = [&](const auto& send, int samples) {
        std::vector<double> us;
        for (int i = 0; i < samples; ++i) {
            const auto count = handled.load() + 1;
            const auto start = Clock::now();
            send();
            if (!wait_for(count)) continue;
            // Both stamps come from the same steady clock, so they can be subtracted across
            // threads. The division takes ticks as nanoseconds: 2,500 ticks give 2.5 us.
            us.push_back(static_cast<double>(at.load() - start.time_since_epoch().count()) / 1000.0);
        }
        return us;
    };

    // Both payloads are built before the runs, which keeps serialization out of the timings.
    const Bytes large = serialized(large_value());
    const Bytes small = serialized(Tariffs{tariff(7)});
    rk::com::someip::Header h;
    h.service_id = row->service_id;
    h.method_id = kEvent;
    h.interface_version = 1;
    h.message_type = static_cast<std::uint8_t>(rk::com::someip::Message_type::notification);
    const auto datagram = rk::com::someip::encode_message(h, large);
    // The datagram handed in directly bears the address of the peer's data socket, as if the
    // provider had sent it.
    const auto from = peer.data_socket().local_address();

    // The figures of these 50 samples are dropped.
    run([&] { transport.handle_datagram(datagram, from); }, 50);  // warm-up
    const auto direct = figures(run([&] { transport.handle_datagram(datagram, from); }, 1000));
    const auto loopSmall = figures(run([&] { peer.notify(kGroup, kEvent, small); }, 1000));
    const auto loopLarge = figures(run([&] { peer.notify(kGroup, kEvent, large); }, 1000));

    std::printf("large value: %zu bytes of payload\n", large.size());
    std::printf("datagram to receive handler, large value: p50 %.1f us, p99 %.1f us\n", direct.p50_us, direct.p99_us);
    std::printf("loopback notification to receive handler, small value: p50 %.1f us, p99 %.1f us\n", loopSmall.p50_us,
                loopSmall.p99_us);
    std::printf("loopback notification to receive handler, large value: p50 %.1f us, p99 %.1f us\n", loopLarge.p50_us,
                loopLarge.p99_us);
    std::printf(
        "RESULT proxy_datagram_p50_us=%.1f proxy_loopback_small_p50_us=%.1f proxy_loopback_small_p99_us=%.1f "
        "proxy_loopback_large_p50_us=%.1f proxy_loopback_large_p99_us=%.1f\n",
        direct.p50_us, loopSmall.p50_us, loopSmall.p99_us, loopLarge.p50_us, loopLarge.p99_us);
    // The handler uses handled and at, which are destroyed before proxy because they are declared
    // after it; the subscription is ended while they still exist.
    proxy.tariffDatas.unsubscribe();
    return 0;
}

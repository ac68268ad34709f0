// Loopback latency from a tunnelled PDU datagram to the SOME/IP notification it causes, against a
// running tsro-gateway: 10,000 PDUs at 1,000 PDUs/s on AllWheelDrive.notifications (Rx I-PDU 36,
// header id 0x00010015). Each PDU carries a new signal value (1..255, cycling), so none is
// filtered as unchanged; a notification is matched to its PDU's send time by that value.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "rk/com/someip/message.h"
#include "rk/com/transport/someip_client.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kCount = 10000;
constexpr auto kPeriod = 1ms;
constexpr std::uint16_t kService = 0x4001;
constexpr std::uint16_t kEvent = 0x8001;
constexpr std::uint16_t kEventgroup = 0x0001;

std::int64_t Now() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : kCount;
    rk::com::transport::Someip_client client("::1", 30490);
    if (!client.ok()) { std::fprintf(stderr, "latency_bench: no client socket\n"); return 1; }
    const auto service = client.find(kService, rk::com::someip::any_instance, 5s);
    if (!service || !client.subscribe(*service, kEventgroup, 60, 5s)) {
        std::fprintf(stderr, "latency_bench: AllWheelDrive not offered or subscription refused (is tsro-gateway running?)\n");
        return 1;
    }
    while (client.next_notification(300ms)) {}  // the initial value

    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    from.sin6_addr = in6addr_loopback;
    sockaddr_in6 to = from;
    to.sin6_port = htons(12346);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
        std::perror("latency_bench: socket");
        return 1;
    }

    std::array<std::atomic<std::int64_t>, 256> sentAt{};
    std::atomic<bool> sending{true};
    std::vector<double> latencies;  // microseconds
    latencies.reserve(static_cast<std::size_t>(count));
    std::thread receiver([&] {
        auto idleSince = Clock::now();
        while (sending.load() || Clock::now() - idleSince < 1s) {
            const auto n = client.next_notification(100ms);
            if (!n) continue;
            idleSince = Clock::now();
            if (n->service_id != kService || n->event_id != kEvent || n->payload.size() != 20) continue;
            const std::int64_t t0 = sentAt[n->payload.back()].load();
            const std::int64_t arrival =
                std::chrono::duration_cast<std::chrono::nanoseconds>(n->arrival.time_since_epoch()).count();
            if (t0 != 0) latencies.push_back(static_cast<double>(arrival - t0) / 1000.0);
        }
    });

    std::uint8_t datagram[16] = {0x00, 0x01, 0x00, 0x15, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0};
    auto next = Clock::now();
    for (int i = 0; i < count; ++i) {
        const auto value = static_cast<std::uint8_t>(i % 255 + 1);
        datagram[8 + 2] = value;
        std::this_thread::sleep_until(next);
        sentAt[value].store(Now());
        ::sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        next += kPeriod;
    }
    sending = false;
    receiver.join();
    ::close(fd);

    if (latencies.empty()) { std::fprintf(stderr, "latency_bench: no notification received\n"); return 1; }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[static_cast<std::size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    std::printf("PDUs sent %d, notifications matched %zu\n", count, latencies.size());
    std::printf("latency us: min %.1f  p50 %.1f  p99 %.1f  max %.1f\n", latencies.front(), at(0.50), at(0.99), latencies.back());
    return 0;
}

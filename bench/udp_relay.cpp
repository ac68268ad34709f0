// The physical floor of the loopback benchmarks: receives tunnel datagrams on one UDP socket
// and, for each, sends one datagram on another socket with a SOME/IP NOTIFICATION per PDU in it
// (service 0x7E00 + high half of the header id, event = low half, payload = the PDU's data).
// No stack, no services: what is left is the system calls and the loopback itself.
// Usage: udp_relay --listen PORT --to PORT [--forward ID,ID,...]   (both on ::1; SIGTERM ends it)
// With --forward, PDUs of other header ids are read and dropped, as a gateway does with PDUs
// that feed no subscribed field.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v >> 16));
    Put16(out, static_cast<std::uint16_t>(v));
}

sockaddr_in6 Loopback(std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    a.sin6_port = htons(port);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    long listen = 0;
    long to = 0;
    std::vector<std::uint32_t> forward;  // empty: every PDU
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--listen") listen = std::strtol(argv[i + 1], nullptr, 10);
        if (a == "--to") to = std::strtol(argv[i + 1], nullptr, 10);
        if (a == "--forward") {
            std::istringstream ids(argv[i + 1]);
            for (std::string id; std::getline(ids, id, ',');)
                forward.push_back(static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 0)));
        }
    }
    if (listen <= 0 || listen > 65535 || to <= 0 || to > 65535) {
        std::fprintf(stderr, "usage: udp_relay --listen PORT --to PORT [--forward ID,ID,...]\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;  // no SA_RESTART: a blocked poll returns
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    const int in = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const int out = ::socket(AF_INET6, SOCK_DGRAM, 0);
    const sockaddr_in6 local = Loopback(static_cast<std::uint16_t>(listen));
    const sockaddr_in6 target = Loopback(static_cast<std::uint16_t>(to));
    if (in < 0 || out < 0 || ::bind(in, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("udp_relay: socket");
        return 1;
    }
    std::vector<std::uint8_t> datagram(65536);
    std::vector<std::uint8_t> message;
    std::uint16_t session = 0;
    while (g_stop == 0) {
        pollfd p{in, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::recv(in, datagram.data(), datagram.size(), MSG_DONTWAIT);
        if (n <= 0) continue;
        message.clear();
        const auto size = static_cast<std::size_t>(n);
        // The tunnel's framing: 32-bit header id, 32-bit length, data; a PDU running past the
        // end ends the datagram.
        for (std::size_t at = 0; size - at >= 8;) {
            const std::uint32_t header = Be32(&datagram[at]);
            const std::uint32_t length = Be32(&datagram[at + 4]);
            at += 8;
            if (length > size - at) break;
            if (!forward.empty() && std::find(forward.begin(), forward.end(), header) == forward.end()) {
                at += length;
                continue;
            }
            Put16(message, static_cast<std::uint16_t>(0x7E00u + (header >> 16)));
            Put16(message, static_cast<std::uint16_t>(header));
            Put32(message, 8u + length);
            Put16(message, 0);
            Put16(message, ++session);
            message.insert(message.end(), {0x01, 0x01, 0x02, 0x00});  // version 1, interface 1, NOTIFICATION, OK
            message.insert(message.end(), datagram.begin() + static_cast<std::ptrdiff_t>(at),
                           datagram.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
        if (!message.empty()) {
            ::sendto(out, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
        }
    }
    ::close(in);
    ::close(out);
    return 0;
}

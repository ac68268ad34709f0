/*
 * Sends and receives IPv6 datagrams over one descriptor, which is negative while the socket is
 * closed. Either open call first closes what was open, then leaves a bound socket or, on failure,
 * a closed one. System calls go through a wrapper that takes the logger and, for some calls, a
 * list of errors that count as expected. Once unreachable reports are switched on, bounced sends
 * reach the caller through the socket's error queue, while sends and receives retry past the
 * pending error that a bounce leaves behind.
 */
#include "rk/com/transport/udp_socket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "os/os_call.h"
#include "rk/com/log/logger.h"

namespace rk::com::transport {

namespace os = tsro::os;

namespace {
// A socket that reports unreachable destinations also holds the last one as its pending error,
// which its next send or receive returns once (ECONNREFUSED) instead of doing its work: the call
// is made again. A few times, for bounces of other threads' sends may come in between.
constexpr int kCallsPastPendingErrors = 4;
}  // namespace

// Parses an IPv6 literal with an optional interface name as its zone. For "fe80::1%eth0" the
// percent sign is at 7, so "fe80::1" is parsed and "eth0" becomes the scope id. Failure is told by
// the family alone: callers must check for AF_INET6 before using the result.
sockaddr_in6 make_address(const std::string& address, std::uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    const auto percent = address.find('%');
    if (inet_pton(AF_INET6, address.substr(0, percent).c_str(), &a.sin6_addr) != 1) {
        a.sin6_family = AF_UNSPEC;
    } else if (percent != std::string::npos) {
        a.sin6_scope_id = os::CurrentApi().if_nametoindex(address.substr(percent + 1).c_str());
        // Index 0 means that no interface has this name; the address would otherwise pass as one
        // without a scope.
        if (a.sin6_scope_id == 0) a.sin6_family = AF_UNSPEC;
    }
    return a;
}

Udp_socket::~Udp_socket() { close(); }

bool Udp_socket::open(const std::string& address, std::uint16_t port) {
    close();
    m_Error = 0;
    sockaddr_in6 local = make_address(address, port);
    if (local.sin6_family != AF_INET6) {
        log::runtime_logger().LogError() << "SOME/IP: bad address" << address;
        return false;
    }
    const auto created = os::Call(log::runtime_logger(), "socket",
                                  [] { return os::CurrentApi().socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    m_Fd = created.Failed() ? -1 : static_cast<int>(created.value);
    // Starts as the result of socket(), so that a failure there takes the same error path as a
    // failed bind.
    os::Result bound = created;
    if (m_Fd >= 0) {
        bound = os::Call(
            log::runtime_logger(), "bind",
            [&] { return os::CurrentApi().bind(m_Fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)); },
            os::kBindRefusals);
    }
    if (bound.Failed()) {
        // Kept for the caller after the descriptor is gone; a bad address, by contrast, leaves
        // m_Error at 0.
        m_Error = bound.error;
        log::runtime_logger().LogError() << "SOME/IP: cannot bind" << address << port
                                         << std::generic_category().message(m_Error);
        close();
        return false;
    }
    // Room for bursts of notifications while the reader is busy.
    const int receiveBuffer = 1 << 20;
    (void)os::Call(log::runtime_logger(), "setsockopt", [&] {
        return os::CurrentApi().setsockopt(m_Fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
    });
    // Reads back the bound address, since port 0 lets the kernel choose one: m_Port then holds the
    // chosen port, not the 0 that was asked for.
    socklen_t length = sizeof(m_Local);
    (void)os::Call(log::runtime_logger(), "getsockname",
                   [&] { return os::CurrentApi().getsockname(m_Fd, reinterpret_cast<sockaddr*>(&m_Local), &length); });
    m_Port = ntohs(m_Local.sin6_port);
    return true;
}

bool Udp_socket::open_multicast(const sockaddr_in6& group, unsigned interfaceIndex) {
    close();
    const auto created = os::Call(log::runtime_logger(), "socket",
                                  [] { return os::CurrentApi().socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
    m_Fd = created.Failed() ? -1 : static_cast<int>(created.value);
    // The steps below run in order and stop at the first failure. SO_REUSEADDR has to be set
    // before bind, or a port already shared by another member would be refused.
    const int on = 1;
    ipv6_mreq join{};
    join.ipv6mr_multiaddr = group.sin6_addr;
    join.ipv6mr_interface = interfaceIndex;
    sockaddr_in6 local = group;
    // A link-local group is ambiguous without its interface, so bind needs the scope id as well as
    // the join.
    local.sin6_scope_id = interfaceIndex;
    // Bound to the group, so that only its traffic arrives here; other SD members on the host
    // share the port.
    if (m_Fd < 0 ||
        os::Call(log::runtime_logger(), "setsockopt",
                 [&] { return os::CurrentApi().setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)); })
            .Failed() ||
        os::Call(log::runtime_logger(), "bind",
                 [&] { return os::CurrentApi().bind(m_Fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)); })
            .Failed() ||
        os::Call(log::runtime_logger(), "setsockopt", [&] {
            return os::CurrentApi().setsockopt(m_Fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof(join));
        }).Failed()) {
        char text[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &group.sin6_addr, text, sizeof(text));
        log::runtime_logger().LogError() << "SOME/IP: cannot join" << text << "port" << ntohs(group.sin6_port)
                                         << "interface" << interfaceIndex;
        close();
        return false;
    }
    m_Local = local;
    m_Port = ntohs(local.sin6_port);
    return true;
}

bool Udp_socket::set_multicast_interface(unsigned interfaceIndex) {
    // Looped back, so that members of the group on this same host also get what is sent here.
    const int loop = 1;
    const int index = static_cast<int>(interfaceIndex);
    if (os::Call(
            log::runtime_logger(), "setsockopt",
            [&] { return os::CurrentApi().setsockopt(m_Fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index)); })
            .Failed() ||
        os::Call(log::runtime_logger(), "setsockopt", [&] {
            return os::CurrentApi().setsockopt(m_Fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof(loop));
        }).Failed()) {
        log::runtime_logger().LogError() << "SOME/IP: cannot send multicast on interface" << interfaceIndex;
        return false;
    }
    return true;
}

void Udp_socket::close() noexcept {
    if (m_Fd >= 0) {
        (void)os::Call(log::runtime_logger(), "close", [&] { return os::CurrentApi().close(m_Fd); });
        m_Fd = -1;
    }
}

bool Udp_socket::send_to(std::span<const std::uint8_t> bytes, const sockaddr_in6& to) const {
    // Tested up front because EBADF is not among the expected errors below.
    if (m_Fd < 0) return false;
    // Where a send fails for the peer's address (given by a peer), or for a full buffer, a line
    // per datagram would flood the log: these are expected outcomes.
    os::Result sent{-1, ECONNREFUSED};
    // The preset ECONNREFUSED lets the first call through. After that only this error repeats the
    // send, up to 4 calls in all; success or another error ends the loop.
    for (int call = 0; call < kCallsPastPendingErrors && sent.Failed() && sent.error == ECONNREFUSED; ++call) {
        sent = os::Call(log::runtime_logger(), "sendto",
                        [&] {
                            return os::CurrentApi().sendto(m_Fd, bytes.data(), bytes.size(), 0,
                                                           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
                        },
                        {EAGAIN, EWOULDBLOCK, EINTR, ENOBUFS, EINVAL, EACCES, EPERM, EMSGSIZE, EAFNOSUPPORT,
                         EADDRNOTAVAIL, ENETDOWN, ENETUNREACH, EHOSTUNREACH, ECONNREFUSED});
    }
    return sent.value == static_cast<long>(bytes.size());
}

// Makes the kernel queue ICMPv6 errors for this socket, which take_unreachable() reads. Needs an
// open socket, and has to be repeated after each open, as the option belongs to the descriptor.
bool Udp_socket::report_unreachable() {
    const int on = 1;
    return m_Fd >= 0 && !os::Call(log::runtime_logger(), "setsockopt", [&] {
                             return os::CurrentApi().setsockopt(m_Fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof(on));
                         }).Failed();
}

// Drains up to `limit` entries of the error queue without blocking and returns the destinations
// whose port was closed. Entries of other kinds are consumed and count towards the limit too, and
// a destination that bounced twice is listed twice.
std::vector<sockaddr_in6> Udp_socket::take_unreachable(std::size_t limit) const {
    std::vector<sockaddr_in6> unreachable;
    for (std::size_t i = 0; i < limit && m_Fd >= 0; ++i) {
        sockaddr_in6 to{};  // the destination of the datagram that bounced
        std::uint8_t head[16];
        alignas(cmsghdr) char control[256];
        iovec data{head, sizeof(head)};
        // Built anew for each entry: recvmsg overwrites the name and control lengths, and a
        // shortened one would cut off the next entry.
        msghdr message{};
        message.msg_name = &to;
        message.msg_namelen = sizeof(to);
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        const auto read =
            os::Call(log::runtime_logger(), "recvmsg",
                     [&] { return os::CurrentApi().recvmsg(m_Fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT); },
                     {EAGAIN, EWOULDBLOCK, EINTR});
        if (read.Failed()) break;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != IPPROTO_IPV6 || c->cmsg_type != IPV6_RECVERR) continue;
            sock_extended_err error{};
            // Copied out, as CMSG_DATA is not guaranteed to be aligned for the struct.
            std::memcpy(&error, CMSG_DATA(c), sizeof(error));
            // Only "port unreachable" counts, which shows that the host answered but nobody
            // listens there. Errors such as "no route" say nothing about the peer's port and are
            // dropped.
            if (error.ee_origin == SO_EE_ORIGIN_ICMP6 && error.ee_type == ICMP6_DST_UNREACH &&
                error.ee_code == ICMP6_DST_UNREACH_NOPORT && to.sin6_family == AF_INET6) {
                unreachable.push_back(to);
            }
        }
    }
    return unreachable;
}

std::size_t Udp_socket::receive(std::span<std::uint8_t> buffer, sockaddr_in6& from,
                                std::chrono::milliseconds timeout) const {
    // poll ignores a negative descriptor, so on a closed socket this waits out the timeout and
    // returns 0.
    pollfd p{m_Fd, POLLIN, 0};
    const auto polled =
        os::Call(log::runtime_logger(), "poll",
                 [&] { return os::CurrentApi().poll(&p, 1, static_cast<int>(timeout.count())); }, {EINTR});
    if (polled.Failed() || polled.value == 0) {
        return 0;
    }
    // poll also wakes for a pending error or a queued bounce, with no datagram to read; the read
    // must therefore not block, and may return 0 before the timeout is over.
    return receive_waiting(buffer, from);
}

// Reads one datagram if one is there, without waiting. A datagram longer than the buffer is cut to
// its size, with no sign of it in the result.
std::size_t Udp_socket::receive_waiting(std::span<std::uint8_t> buffer, sockaddr_in6& from) const {
    os::Result received{-1, ECONNREFUSED};
    for (int call = 0; call < kCallsPastPendingErrors && received.Failed() && received.error == ECONNREFUSED; ++call) {
        // Reset for each call, because recvfrom overwrites it with the size of the address it
        // stored.
        socklen_t length = sizeof(from);
        received = os::Call(log::runtime_logger(), "recvfrom",
                            [&] {
                                return os::CurrentApi().recvfrom(m_Fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                                 reinterpret_cast<sockaddr*>(&from), &length);
                            },
                            {EAGAIN, EWOULDBLOCK, EINTR, ECONNREFUSED});
    }
    // 0 stands for a failure, for nothing waiting and for an empty datagram alike; `from` is
    // meaningful only with a result above 0.
    return received.value > 0 ? static_cast<std::size_t>(received.value) : 0;
}

}  // namespace rk::com::transport

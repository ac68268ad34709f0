// The UDP/IPv6 socket of the SOME/IP transports, server and client side.
#ifndef TSRO_PLATFORM_RK_COM_TRANSPORT_UDP_SOCKET_H
#define TSRO_PLATFORM_RK_COM_TRANSPORT_UDP_SOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <netinet/in.h>

namespace rk::com::transport {

// One UDP/IPv6 socket; the only place of the transport's socket calls, which go through the
// process's call wrapper (os/os_call.h).
class Udp_socket {
public:
    Udp_socket() = default;
    ~Udp_socket();
    Udp_socket(const Udp_socket&) = delete;
    Udp_socket& operator=(const Udp_socket&) = delete;

    // Port 0: ephemeral. A failed bind is logged with the address, the port and the reason.
    bool open(const std::string& address, std::uint16_t port);
    // The errno of the last open that failed to make or bind its socket; 0 after one that succeeded.
    int error() const noexcept { return m_Error; }
    // Bound to [group]:port (shared with other members on the host) and joined on the interface.
    bool open_multicast(const sockaddr_in6& group, unsigned interfaceIndex);
    // Multicast sent from this socket leaves on the interface and loops back to local members.
    bool set_multicast_interface(unsigned interfaceIndex);
    void close() noexcept;
    bool is_open() const noexcept { return m_Fd >= 0; }
    int fd() const noexcept { return m_Fd; }
    std::uint16_t local_port() const noexcept { return m_Port; }
    const sockaddr_in6& local_address() const noexcept { return m_Local; }
    bool send_to(std::span<const std::uint8_t> bytes, const sockaddr_in6& to) const;  // false when closed
    // From now on the socket keeps the ICMP errors of what it sent (IPV6_RECVERR): poll shows them
    // as POLLERR, and take_unreachable reads them. False when the option cannot be set.
    bool report_unreachable();
    // The destinations that answered what this socket sent with ICMP port unreachable, read from
    // its error queue: at most `limit` errors are read (the others wait for the next call), and
    // errors of another kind are read and dropped.
    std::vector<sockaddr_in6> take_unreachable(std::size_t limit) const;
    // Waits up to `timeout` for a datagram; size 0 when none.
    std::size_t receive(std::span<std::uint8_t> buffer, sockaddr_in6& from, std::chrono::milliseconds timeout) const;
    // The datagram that is waiting, without waiting (the caller polled the socket); size 0 when none.
    std::size_t receive_waiting(std::span<std::uint8_t> buffer, sockaddr_in6& from) const;

private:
    int m_Fd{-1};
    int m_Error{0};
    std::uint16_t m_Port{0};
    sockaddr_in6 m_Local{};
};

// "address" or "address%interface" (the scope of a link-local address); family AF_UNSPEC when
// it is not an IPv6 address.
sockaddr_in6 make_address(const std::string& address, std::uint16_t port);

}  // namespace rk::com::transport

#endif  // TSRO_PLATFORM_RK_COM_TRANSPORT_UDP_SOCKET_H

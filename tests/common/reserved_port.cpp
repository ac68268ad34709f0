/*
 * Reserves a TCP port by binding a socket to port 0 and reading back the number the kernel chose.
 * The constructor does all the work or throws, and the socket stays open until the destructor,
 * which is what holds the port.
 */
#include "tests/common/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_common {

ReservedPort::ReservedPort(const std::string& address) : m_Address(address) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    // Both pointers view the same zeroed storage, so the port stays 0 for bind whichever family
    // matches.
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        length = sizeof *v6;
    } else if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        length = sizeof *v4;
    } else {
        throw std::runtime_error("not a numeric address: " + address);
    }
    m_Fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    // The order matters: the option must be set before bind, and getsockname then overwrites
    // storage with the bound address and port.
    if (m_Fd < 0 || ::setsockopt(m_Fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        // The error text is taken before close, which may change errno. The socket is closed here
        // because no destructor runs after a throwing constructor.
        const std::string reason = std::strerror(errno);
        if (m_Fd >= 0) ::close(m_Fd);
        throw std::runtime_error("no port to reserve on " + address + ": " + reason);
    }
    m_Port = ntohs(storage.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
}

ReservedPort::~ReservedPort() { ::close(m_Fd); }

std::string ReservedPort::ConfigText() const {
    return R"({"address": ")" + m_Address + R"(", "port": )" + std::to_string(m_Port) + "}";
}

}  // namespace test_common

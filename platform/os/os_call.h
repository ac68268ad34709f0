// The Linux calls of the process's sockets (the tunnel's TcpIp layer and the SOME/IP transport)
// and of their threads' wake-ups, in one place: each goes through `tsro::os::Call`, which
// captures errno and logs a failure once on the caller's log context, so the callers only decide
// what a failure means. The call table can be replaced by a test or fuzz target (`ScopedApi`);
// the product always runs on the real one.
#ifndef TSRO_PLATFORM_OS_OS_CALL_H
#define TSRO_PLATFORM_OS_OS_CALL_H

#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <time.h>

#include <cerrno>
#include <initializer_list>

#include "ara/log/logging.h"

namespace tsro::os {

struct Api {
    int (*socket)(int domain, int type, int protocol);
    int (*bind)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*recvfrom)(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength);
    int (*recvmmsg)(int fd, mmsghdr* messages, unsigned count, int flags, timespec* timeout);
    ssize_t (*sendto)(int fd, const void* buffer, size_t length, int flags, const sockaddr* to, socklen_t toLength);
    int (*close)(int fd);
    int (*shutdown)(int fd, int how);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*getifaddrs)(ifaddrs** list);
    void (*freeifaddrs)(ifaddrs* list);
    int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t length);
    int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* length);
    int (*getsockname)(int fd, sockaddr* address, socklen_t* length);
    // The wake-up counter of a thread that waits in poll.
    int (*eventfd)(unsigned initial, int flags);
    ssize_t (*read)(int fd, void* buffer, size_t length);
    ssize_t (*write)(int fd, const void* buffer, size_t length);
    // The index of a named interface (a scoped address's); 0 when there is none of that name.
    unsigned (*if_nametoindex)(const char* name);
    // With MSG_ERRQUEUE: the errors a UDP socket was told of (an ICMP unreachable of a destination).
    ssize_t (*recvmsg)(int fd, msghdr* message, int flags);
};

const Api& RealApi() noexcept;
// The table in use; read on every call (the receive threads call through it as well).
const Api& CurrentApi() noexcept;

// Installs another table for its lifetime. Only while no thread that uses sockets runs.
class ScopedApi final {
public:
    explicit ScopedApi(const Api& api) noexcept;
    ~ScopedApi();
    ScopedApi(const ScopedApi&) = delete;
    ScopedApi& operator=(const ScopedApi&) = delete;

private:
    const Api* m_Previous;
};

struct Result {
    long value;  // the call's result; -1 on failure
    int error;   // errno of a failure, else 0
    bool Failed() const noexcept { return value == -1; }
};

// The failures of a bind that come from its address and port (in use, not an address of this
// host, a port the process may not take): quiet, for the callers report them with both.
inline constexpr std::initializer_list<int> kBindRefusals = {EADDRINUSE, EADDRNOTAVAIL, EACCES};

// Logs "<name> failed: <strerror> errno <n>" at warn on `logger`.
void LogFailure(ara::log::Logger& logger, const char* name, int error) noexcept;

// Runs `call`; a failure is logged on `logger` unless its errno is in `quiet` (expected outcomes
// such as EAGAIN).
template <typename F>
Result Call(ara::log::Logger& logger, const char* name, F&& call, std::initializer_list<int> quiet = {}) noexcept {
    errno = 0;
    long const value = static_cast<long>(call());
    Result result{value, value == -1 ? errno : 0};
    if (result.Failed()) {
        bool expected = false;
        for (int const e : quiet) {
            expected = expected || e == result.error;
        }
        if (!expected) {
            LogFailure(logger, name, result.error);
        }
    }
    return result;
}

}  // namespace tsro::os

#endif  // TSRO_PLATFORM_OS_OS_CALL_H

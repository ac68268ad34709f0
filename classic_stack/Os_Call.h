// The Linux calls of the TcpIp layer and the stack driver, in one place: each goes through
// `asr::os::Call`, which captures errno and logs a failure once, so the callers only decide what
// a failure means. The call table can be replaced by a test or fuzz target (`ScopedApi`); the
// product always runs on the real one.
#ifndef TSRO_CLASSIC_STACK_OS_CALL_H
#define TSRO_CLASSIC_STACK_OS_CALL_H

#include <ifaddrs.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <initializer_list>

namespace asr::os {

struct Api {
    int (*socket)(int domain, int type, int protocol);
    int (*bind)(int fd, const sockaddr* address, socklen_t length);
    ssize_t (*recvfrom)(int fd, void* buffer, size_t length, int flags, sockaddr* from, socklen_t* fromLength);
    ssize_t (*sendto)(int fd, const void* buffer, size_t length, int flags, const sockaddr* to, socklen_t toLength);
    int (*close)(int fd);
    int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
    int (*getifaddrs)(ifaddrs** list);
    void (*freeifaddrs)(ifaddrs* list);
};

const Api& RealApi() noexcept;
// The table in use; read on every call (the receive thread calls through it as well).
const Api& CurrentApi() noexcept;

// Installs another table for its lifetime. Only while no stack thread runs.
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

// Logs "<name> failed: <strerror> (errno <n>)" at warn on the "TCP" context, except for the
// errno values in `quiet` (expected outcomes such as EAGAIN).
void LogFailure(const char* name, int error) noexcept;

template <typename F>
Result Call(const char* name, F&& call, std::initializer_list<int> quiet = {}) noexcept {
    errno = 0;
    long const value = static_cast<long>(call());
    Result result{value, value == -1 ? errno : 0};
    if (result.Failed()) {
        bool expected = false;
        for (int const e : quiet) {
            expected = expected || e == result.error;
        }
        if (!expected) {
            LogFailure(name, result.error);
        }
    }
    return result;
}

}  // namespace asr::os

#endif  // TSRO_CLASSIC_STACK_OS_CALL_H

// Test seam for the TcpIp layer: a socket call table without a network. The socket is a
// descriptor number that is never opened, bind always succeeds, nothing is ever received (the
// receive thread waits only for its wake-up), every sent datagram is recorded, and the socket
// options are accepted and read back as the kernel does (a receive buffer reads as twice its size).
// Install it with tsro::os::ScopedApi before the stack's first cycle.
#ifndef TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H
#define TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "os/os_call.h"

namespace asr::testing {

class FakeSocketApi final {
public:
    static constexpr int kFd = 4000;  // above anything the process opens in a test

    static const tsro::os::Api& Api() {
        static const tsro::os::Api api{
            [](int, int, int) { return kFd; },
            [](int, const sockaddr*, socklen_t) {
                return State().bindFailures > 0 ? (--State().bindFailures, errno = EADDRINUSE, -1) : 0;
            },
            [](int, void*, size_t, int, sockaddr*, socklen_t*) -> ssize_t {
                errno = EAGAIN;
                return -1;
            },
            [](int, mmsghdr*, unsigned, int, timespec*) {
                errno = EAGAIN;
                return -1;
            },
            [](int, const void* buffer, size_t length, int, const sockaddr*, socklen_t) -> ssize_t {
                std::lock_guard<std::mutex> const lock(State().mutex);
                const auto* bytes = static_cast<const std::uint8_t*>(buffer);
                State().sent.emplace_back(bytes, bytes + length);
                return static_cast<ssize_t>(length);
            },
            [](int) { return 0; },
            [](pollfd* fds, nfds_t count, int timeoutMs) {
                // Only the wake-up descriptor (the last one) can become ready.
                fds[0].revents = 0;
                return ::poll(fds + count - 1, 1, timeoutMs);
            },
            tsro::os::RealApi().getifaddrs,
            tsro::os::RealApi().freeifaddrs,
            [](int, int level, int name, const void* value, socklen_t length) {
                if (level == SOL_SOCKET && (name == SO_RCVBUF || name == SO_RCVBUFFORCE) && length == sizeof(int)) {
                    std::memcpy(&State().receiveBuffer, value, sizeof(int));
                }
                return 0;
            },
            [](int, int level, int name, void* value, socklen_t* length) {
                if (level != SOL_SOCKET || name != SO_RCVBUF || *length < sizeof(int)) {
                    errno = ENOPROTOOPT;
                    return -1;
                }
                int const doubled = 2 * State().receiveBuffer;
                std::memcpy(value, &doubled, sizeof(int));
                *length = sizeof(int);
                return 0;
            },
            tsro::os::RealApi().getsockname,
        };
        return api;
    }

    struct Shared {
        std::mutex mutex;
        std::vector<std::vector<std::uint8_t>> sent;  // guarded by mutex
        int bindFailures = 0;                         // main thread only
        int receiveBuffer = 212992;                   // main thread only; the kernel's default
    };
    static Shared& State() {
        static Shared shared;
        return shared;
    }
    static std::vector<std::vector<std::uint8_t>> TakeSent() {
        std::lock_guard<std::mutex> const lock(State().mutex);
        return std::exchange(State().sent, {});
    }
};

}  // namespace asr::testing

#endif  // TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H

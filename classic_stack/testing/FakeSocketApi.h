// Test seam for the TcpIp layer: a socket call table without a network. Sockets are descriptor
// numbers that are never opened, given out as the kernel does (the lowest free one, from kFd up);
// bind succeeds unless failures are asked for; every sent datagram is recorded; the socket
// options are accepted and read back as the kernel does (a receive buffer reads as twice its size).
// A receive waits until the test queues datagrams (MSG_WAITFORONE: then it takes what is queued,
// up to its count) or until its socket is shut down for reading, which wakes it, and every later
// receive, with one empty message; shutdown answers ENOTCONN, as for an unconnected UDP socket.
// As on Linux a close wakes nobody: a receive waits on the socket its descriptor named when it
// began, and a descriptor number closed and given out again names the new socket.
// Install it with tsro::os::ScopedApi before the stack's first cycle.
#ifndef TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H
#define TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H

#include <netinet/in.h>
#include <poll.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/os_call.h"

namespace asr::testing {

class FakeSocketApi final {
public:
    static constexpr int kFd = 4000;  // above anything the process opens in a test

    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::uint8_t lastAddressByte = 1u;  // sent from ::N, port 40000; the emulator's peer is ::1
    };

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::vector<std::uint8_t>> sent;    // guarded by mutex
        std::map<int, unsigned> open;                   // guarded by mutex: descriptor -> socket
        std::set<unsigned> shutDown;                    // guarded by mutex: sockets shut for reading
        unsigned sockets = 0;                           // guarded by mutex: sockets created
        std::deque<Datagram> queued;                    // guarded by mutex: for the next receive
        std::vector<unsigned> batches;                  // guarded by mutex: datagrams per receive
        bool holdReceives = false;                      // guarded by mutex: receives wait before they begin
        unsigned receiving = 0;                         // guarded by mutex: receives under way
        std::vector<std::pair<std::string, int>> ends;  // guarded by mutex: shutdown and close calls
        int bindFailures = 0;                           // main thread only
        int receiveBuffer = 212992;                     // main thread only; the kernel's default
    };

    static const tsro::os::Api& Api() {
        static const tsro::os::Api api{
            [](int, int, int) { return Socket(); },
            [](int, const sockaddr*, socklen_t) {
                return State().bindFailures > 0 ? (--State().bindFailures, errno = EADDRINUSE, -1) : 0;
            },
            [](int, void*, size_t, int, sockaddr*, socklen_t*) -> ssize_t {
                errno = EAGAIN;
                return -1;
            },
            [](int fd, mmsghdr* messages, unsigned count, int flags, timespec*) {
                return Receive(fd, messages, count, flags);
            },
            [](int, const void* buffer, size_t length, int, const sockaddr*, socklen_t) -> ssize_t {
                std::lock_guard<std::mutex> const lock(State().mutex);
                const auto* bytes = static_cast<const std::uint8_t*>(buffer);
                State().sent.emplace_back(bytes, bytes + length);
                return static_cast<ssize_t>(length);
            },
            [](int fd) {
                std::lock_guard<std::mutex> const lock(State().mutex);
                State().open.erase(fd);
                State().ends.emplace_back("close", fd);
                State().changed.notify_all();
                return 0;
            },
            [](int fd, int how) { return Shutdown(fd, how); },
            [](pollfd* fds, nfds_t count, int) {
                // Nothing ever becomes ready for poll.
                for (nfds_t i = 0; i < count; ++i) {
                    fds[i].revents = 0;
                }
                return 0;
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
            tsro::os::RealApi().eventfd,
            tsro::os::RealApi().read,
            tsro::os::RealApi().write,
            tsro::os::RealApi().if_nametoindex,
            tsro::os::RealApi().recvmsg,
        };
        return api;
    }

    static Shared& State() {
        static Shared shared;
        return shared;
    }
    static std::vector<std::vector<std::uint8_t>> TakeSent() {
        std::lock_guard<std::mutex> const lock(State().mutex);
        return std::exchange(State().sent, {});
    }
    static void Queue(std::vector<Datagram> datagrams) {
        std::lock_guard<std::mutex> const lock(State().mutex);
        State().queued.insert(State().queued.end(), datagrams.begin(), datagrams.end());
        State().changed.notify_all();
    }
    // While held, a receive waits before it looks at its descriptor.
    static void HoldReceives(bool hold) {
        std::lock_guard<std::mutex> const lock(State().mutex);
        State().holdReceives = hold;
        State().changed.notify_all();
    }
    // Waits until `condition(State())` holds, called under the mutex.
    template <typename Condition, typename Duration>
    static bool Await(Condition condition, Duration limit) {
        std::unique_lock<std::mutex> lock(State().mutex);
        return State().changed.wait_for(lock, limit, [&] { return condition(State()); });
    }

private:
    static int Socket() {
        std::lock_guard<std::mutex> const lock(State().mutex);
        int fd = kFd;
        while (State().open.count(fd) != 0u) {
            ++fd;
        }
        State().open[fd] = ++State().sockets;
        return fd;
    }

    static int Shutdown(int fd, int how) {
        std::lock_guard<std::mutex> const lock(State().mutex);
        State().ends.emplace_back("shutdown", fd);
        auto const found = State().open.find(fd);
        if (found == State().open.end()) {
            errno = EBADF;
            return -1;
        }
        if (how == SHUT_RD || how == SHUT_RDWR) {
            State().shutDown.insert(found->second);
            State().changed.notify_all();
        }
        errno = ENOTCONN;
        return -1;
    }

    static int Receive(int fd, mmsghdr* messages, unsigned count, int flags) {
        Shared& s = State();
        std::unique_lock<std::mutex> lock(s.mutex);
        ++s.receiving;
        s.changed.notify_all();
        struct Done {
            Shared& s;
            ~Done() {
                --s.receiving;
                s.changed.notify_all();
            }
        } const done{s};
        s.changed.wait(lock, [&] { return !s.holdReceives; });
        auto const found = s.open.find(fd);
        if (found == s.open.end()) {
            errno = EBADF;
            return -1;
        }
        unsigned const socket = found->second;
        auto const ready = [&] { return s.shutDown.count(socket) != 0u || !s.queued.empty(); };
        if ((flags & MSG_DONTWAIT) != 0 && !ready()) {
            errno = EAGAIN;
            return -1;
        }
        s.changed.wait(lock, ready);
        if (s.shutDown.count(socket) != 0u) {
            messages[0].msg_len = 0u;
            messages[0].msg_hdr.msg_namelen = 0u;
            return 1;
        }
        unsigned n = 0;
        for (; n < count && !s.queued.empty(); ++n) {
            Datagram const d = std::move(s.queued.front());
            s.queued.pop_front();
            msghdr& h = messages[n].msg_hdr;
            std::memcpy(h.msg_iov[0].iov_base, d.bytes.data(), d.bytes.size());
            messages[n].msg_len = static_cast<unsigned>(d.bytes.size());
            sockaddr_in6 from{};
            from.sin6_family = AF_INET6;
            from.sin6_port = htons(40000);
            from.sin6_addr.s6_addr[15] = d.lastAddressByte;
            std::memcpy(h.msg_name, &from, sizeof from);
            h.msg_namelen = sizeof from;
        }
        s.batches.push_back(n);
        return static_cast<int>(n);
    }
};

}  // namespace asr::testing

#endif  // TSRO_CLASSIC_STACK_TESTING_FAKE_SOCKET_API_H

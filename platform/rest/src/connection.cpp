// Connection handling of the REST listener: the library's own loop reads a request head line by
// line without a bound on the number of lines, and each line restarts the read time-out.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "server_core.h"

namespace teka::detail {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until the socket is readable (POLLIN) or writable (POLLOUT); false on time-out or error.
bool WaitFor(int sock, short events, std::chrono::milliseconds timeout) {
    pollfd p{sock, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        return n > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

void AddressOf(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

class BoundedStream;
thread_local BoundedStream* tl_Stream = nullptr;

// A socket stream like the library's, that also counts and times the bytes of each request head.
class BoundedStream final : public httplib::Stream {
public:
    BoundedStream(int sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
        : m_Sock(sock), m_ReadTimeout(readTimeout), m_WriteTimeout(writeTimeout) {}

    void BeginRequest() {
        m_InHead = true;
        m_HeadBytes = 0;
        m_LineLength = 0;
        m_Lines = 0;
        m_HeadDeadline = Clock::now() + m_ReadTimeout;
    }
    int Refusal() const noexcept { return m_Refusal; }
    bool HasBuffered() const noexcept { return m_Begin < m_End; }

    bool is_readable() const override { return HasBuffered() || WaitFor(m_Sock, POLLIN, m_ReadTimeout); }

    bool is_writable() const override { return WaitFor(m_Sock, POLLOUT, m_WriteTimeout) && IsAlive(); }

    ssize_t read(char* ptr, size_t size) override {
        if (m_Refusal != 0) return -1;
        if (size == 0) return 0;
        if (!HasBuffered()) {
            auto timeout = m_ReadTimeout;
            if (m_InHead) {
                // The whole head has one read time-out, not each of its lines.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_HeadDeadline - Clock::now());
                if (left.count() <= 0) return Refuse(408);
                timeout = std::min(timeout, left);
            }
            if (!WaitFor(m_Sock, POLLIN, timeout)) return m_InHead ? Refuse(408) : -1;
            const ssize_t n = Receive(m_Buffer, sizeof m_Buffer);
            if (n <= 0) return n;
            m_Begin = 0;
            m_End = static_cast<std::size_t>(n);
        }
        std::size_t count = std::min(size, m_End - m_Begin);
        if (m_InHead) count = CountHead(m_Buffer + m_Begin, count);
        if (count == 0) return Refuse(431);
        std::memcpy(ptr, m_Buffer + m_Begin, count);
        m_Begin += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(m_Sock, POLLOUT, m_WriteTimeout)) return -1;
        for (;;) {
            const ssize_t n = ::send(m_Sock, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_Sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            AddressOf(address, length, ip, port);
        }
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_Sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            AddressOf(address, length, ip, port);
        }
    }

    socket_t socket() const override { return m_Sock; }

private:
    ssize_t Receive(char* ptr, std::size_t size) {
        for (;;) {
            const ssize_t n = ::recv(m_Sock, ptr, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    ssize_t Refuse(int status) {
        m_Refusal = status;
        return -1;
    }

    // How many of the next bytes may be handed out: up to the end of the head and within its
    // limit; 0 once the limit is reached before the blank line that ends the head.
    std::size_t CountHead(const char* data, std::size_t size) {
        std::size_t i = 0;
        while (i < size && m_InHead) {
            if (m_HeadBytes >= HttpServer::kMaxHead) break;
            const char c = data[i++];
            ++m_HeadBytes;
            if (c == '\n') {
                if (m_LineLength == 0 && m_Lines > 0) m_InHead = false;
                m_LineLength = 0;
                ++m_Lines;
            } else if (c != '\r') {
                ++m_LineLength;
            }
        }
        return i;
    }

    // A peer that closed its side is no longer worth writing to (ends event streams promptly).
    bool IsAlive() const {
        pollfd p{m_Sock, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return true;
        char byte;
        const ssize_t n = ::recv(m_Sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
    }

    const int m_Sock;
    const std::chrono::milliseconds m_ReadTimeout;
    const std::chrono::milliseconds m_WriteTimeout;
    char m_Buffer[4096];
    std::size_t m_Begin = 0;
    std::size_t m_End = 0;
    bool m_InHead = false;
    std::size_t m_HeadBytes = 0;
    std::size_t m_LineLength = 0;
    std::size_t m_Lines = 0;
    Clock::time_point m_HeadDeadline{};
    int m_Refusal = 0;
};

// One request head from memory; what is written to it is dropped.
class HeadInMemory final : public httplib::Stream {
public:
    explicit HeadInMemory(const char* head) : m_Head(head), m_Left(std::strlen(head)) {}

    bool is_readable() const override { return m_Left > 0; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, m_Left);
        std::memcpy(ptr, m_Head, count);
        m_Head += count;
        m_Left -= count;
        return static_cast<ssize_t>(count);
    }
    ssize_t write(const char*, size_t size) override { return static_cast<ssize_t>(size); }
    void get_remote_ip_and_port(std::string&, int&) const override {}
    void get_local_ip_and_port(std::string&, int&) const override {}
    socket_t socket() const override { return INVALID_SOCKET; }

private:
    const char* m_Head;
    std::size_t m_Left;
};

std::chrono::milliseconds ToMilliseconds(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
}

}  // namespace

// The library builds its table of request methods when it parses its first request line and
// reads it on every connection thread after that. That first parse is made here, before the
// server has a route or a thread: ThreadSanitizer cannot see the compiled library's own ordering
// of the table's use, but it sees that every connection thread starts after this.
HttpServer::HttpServer() {
    HeadInMemory head("GET / HTTP/1.1\r\n\r\n");
    bool closed = false;
    (void)process_request(head, true, closed, [](httplib::Request&) {});
}

int HttpServer::HeadRefusal() noexcept { return tl_Stream != nullptr ? tl_Stream->Refusal() : 0; }

bool HttpServer::process_and_close_socket(socket_t sock) {
    // Responses go out as head and body in two sends; without this the body waits for the
    // peer's delayed acknowledgement on every kept-alive request.
    const int one = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    BoundedStream stream(sock, ToMilliseconds(read_timeout_sec_, read_timeout_usec_),
                         ToMilliseconds(write_timeout_sec_, write_timeout_usec_));
    const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);
    bool ok = false;
    for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
        // Waited for in short steps, so that stopping the server ends idle connections.
        bool readable = stream.HasBuffered();
        const auto idleUntil = Clock::now() + keepAlive;
        while (!readable && svr_sock_ != INVALID_SOCKET && Clock::now() < idleUntil) {
            pollfd p{sock, POLLIN, 0};
            const int n = ::poll(&p, 1, 10);
            if (n < 0 && errno != EINTR) break;
            readable = n > 0;
        }
        if (!readable || svr_sock_ == INVALID_SOCKET) break;

        stream.BeginRequest();
        bool closed = false;
        tl_Stream = &stream;
        ok = process_request(stream, left == 1, closed, [](httplib::Request&) {});
        tl_Stream = nullptr;
        // After a refused head the rest of it is still unread: it must not be taken for a request.
        if (!ok || closed || stream.Refusal() != 0) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace teka::detail

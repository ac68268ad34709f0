#include "rest_attackers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace system_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int ConnectRest(const std::string& source, bool nonBlocking) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kRestPort);
    to.sin6_addr = in6addr_loopback;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string Exchange(const std::string& source, const std::string& request, std::chrono::milliseconds limit) {
    const int fd = ConnectRest(source, false);
    if (fd < 0) return {};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    const timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

HeldConnections::HeldConnections(std::vector<std::string> sources, std::size_t count, Holding holding, bool atOnce,
                                 std::string request)
    : m_Sources(std::move(sources)),
      m_Holding(holding),
      m_AtOnce(atOnce),
      m_Request(std::move(request)),
      m_Fds(count, -1),
      m_Thread([this] { Run(); }) {}

HeldConnections::~HeldConnections() {
    m_Running = false;
    m_Thread.join();
    for (const int fd : m_Fds) {
        if (fd >= 0) ::close(fd);
    }
}

void HeldConnections::Open(int& fd, const std::string& source) {
    fd = ConnectRest(source, true);
    if (fd < 0) return;
    ++m_Opened;
    static constexpr std::string_view kHeadStart = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n";
    static constexpr std::string_view kBodyHead = "POST /CarBody HTTP/1.1\r\nHost: x\r\nContent-Length: 64\r\n\r\n";
    std::string_view start;
    switch (m_Holding) {
        case Holding::kNothing:
            return;
        case Holding::kHead:
            start = kHeadStart;
            break;
        case Holding::kBody:
            start = kBodyHead;
            break;
        case Holding::kRequest:
        case Holding::kEveryAnswer:
            start = m_Request;
            break;
    }
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
}

void HeldConnections::Run() {
    auto nextByte = Clock::now();
    const bool trickles = m_Holding == Holding::kHead || m_Holding == Holding::kBody;
    std::vector<pollfd> polled(m_Fds.size());
    while (m_Running) {
        const bool sendByte = trickles && Clock::now() >= nextByte;
        if (sendByte) nextByte += 1s;
        // One poll for all of them: thousands of connections cost the attacker little.
        for (std::size_t i = 0; i < m_Fds.size(); ++i) polled[i] = {m_Fds[i], POLLIN, 0};
        ::poll(polled.data(), polled.size(), m_AtOnce ? 10 : 0);
        for (std::size_t i = 0; i < m_Fds.size(); ++i) {
            int& fd = m_Fds[i];
            if (fd >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    ::close(fd);
                    fd = -1;
                } else if (m_Holding == Holding::kEveryAnswer) {
                    ::send(fd, m_Request.data(), m_Request.size(), MSG_NOSIGNAL);
                }
            }
            if (fd < 0) {
                Open(fd, m_Sources[i % m_Sources.size()]);
            } else if (sendByte) {
                ::send(fd, "X", 1, MSG_NOSIGNAL);
            }
        }
        if (!m_AtOnce) std::this_thread::sleep_for(250ms);
    }
}

FirstTries TryGets(const std::string& path, std::size_t tries, std::chrono::milliseconds gap) {
    const std::string get = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    FirstTries result;
    for (; result.sent < tries; ++result.sent) {
        const auto start = Clock::now();
        const std::string answer = Exchange("::1", get, 1s);
        const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const bool ok = answer.rfind("HTTP/1.1 200", 0) == 0;
        if (ok) result.slowest = std::max(result.slowest, took);
        if (ok && took < 1000) {
            ++result.answered;
        } else if (answer.empty()) {
            ++result.unanswered;
        }
        std::this_thread::sleep_until(start + gap);
    }
    return result;
}

}  // namespace system_test

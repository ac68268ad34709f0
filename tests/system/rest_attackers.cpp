/*
 * Puts a REST server on the loopback under load from many connections while an ordinary client
 * measures whether it is still answered. Each HeldConnections constructor stores its settings and
 * starts one thread, whose Run loop opens, polls, feeds, closes and reopens the sockets until the
 * destructor stops it. That thread alone touches the held sockets while it runs; other threads see
 * only atomic counters and the stop flag. TryRequests makes the client's timed requests through
 * Exchange, and ExpectFirstTries judges the tally together with the number of connections opened.
 * RestAttackTest has to start the gateway before either side can connect.
 */
#include "rest_attackers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "tests/common/http_client.h"
#include "tunnel_traffic.h"

namespace system_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Binds `fd` to `source` and connects it to the REST port on [::1]; a non-blocking one may still
// be connecting, a blocking one whose connect timed out may not.
bool Connect(int fd, const std::string& source, bool nonBlocking) {
    // The source port stays 0, so the kernel picks a free one at bind and many connections can
    // share one source address.
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(kRestPort);
    to.sin6_addr = in6addr_loopback;
    // The bind comes first because connect would otherwise choose the source address itself.
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
           (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ||
            (nonBlocking && errno == EINPROGRESS));
}

}  // namespace

// The index is written in hexadecimal as the last address group: 10 gives fd00::1:a and 4199 gives
// fd00::1:1067. A group holds four digits, so count must not exceed 65536.
std::vector<std::string> AttackAddresses(std::size_t count) {
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i < count; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, "fd00::1:%zx", i);
        addresses.push_back(text);
    }
    return addresses;
}

// The caller owns the returned descriptor. A non-blocking one may still fail to connect later,
// which shows up as an error or hang-up when it is polled.
int ConnectRest(const std::string& source, bool nonBlocking) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    if (!Connect(fd, source, nonBlocking)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// An empty result covers a failed socket or connect as well as a server that sent nothing. A
// server that keeps the connection open costs the caller the whole limit after its last byte.
std::string Exchange(const std::string& source, const std::string& request, std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    // 2500 ms becomes 2 s and 500000 µs. A limit of zero would mean no timeout at all to the
    // socket, so it has to be positive.
    const timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The connect too: a server that does not accept leaves its queue full and SYNs unanswered,
    // which a blocking connect would retry for minutes.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (!Connect(fd, source, false)) {
        ::close(fd);
        return {};
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    // Ends on the server's close, on an error or on the receive timeout; whatever came before that
    // is still returned.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return answer;
}

// Here and in the other constructors the thread starts last, because m_Thread is the last member
// declared. Run may therefore use every other member at once; a member declared after m_Thread
// would not be ready for it.
HeldConnections::HeldConnections(std::vector<std::string> sources, std::size_t count, Holding holding, bool atOnce,
                                 std::string request, std::chrono::milliseconds renew)
    : m_Sources(std::move(sources)),
      m_Holding(holding),
      m_AtOnce(atOnce),
      m_Request(std::move(request)),
      m_Renew(renew),
      m_Held(count),
      m_Thread([this] { Run(); }) {}

namespace {

// Keeps one entry for each flood, empty if it repeats nothing, so that both lists share an index.
// Only whole copies are appended: a repeat of 110 bytes gives 2384 copies, 262,240 bytes, the
// first size to reach 256 KB.
std::vector<std::string> Repeated(const std::vector<Flood>& floods) {
    std::vector<std::string> repeats;
    for (const Flood& flood : floods) {
        std::string repeat;
        while (!flood.repeat.empty() && repeat.size() < 256 * 1024) repeat += flood.repeat;
        repeats.push_back(std::move(repeat));
    }
    return repeats;
}

}  // namespace

// m_Repeats is built from m_Floods, not from the parameter, which has been moved from by then.
// This relies on m_Floods being declared first.
HeldConnections::HeldConnections(std::vector<std::string> sources, std::size_t count, std::vector<Flood> floods)
    : m_Sources(std::move(sources)),
      m_Holding(Holding::kFlood),
      m_AtOnce(true),
      m_Renew(0),
      m_Floods(std::move(floods)),
      m_Repeats(Repeated(m_Floods)),
      m_Held(count),
      m_Thread([this] { Run(); }) {}

HeldConnections::HeldConnections(std::vector<std::string> sources, std::size_t count, std::vector<std::string> requests,
                                 std::chrono::milliseconds reopenAfter)
    : m_Sources(std::move(sources)),
      m_Holding(Holding::kRequest),
      m_AtOnce(true),
      m_Renew(0),
      m_Requests(std::move(requests)),
      m_ReopenAfter(reopenAfter),
      m_Held(count),
      m_Thread([this] { Run(); }) {}

// requests must not be empty, since SendInTurn takes an index modulo its size.
HeldConnections::HeldConnections(std::vector<std::string> sources, std::size_t count, Holding inTurn,
                                 std::vector<std::string> requests, std::chrono::milliseconds reopenAfter,
                                 std::chrono::milliseconds pause)
    : m_Sources(std::move(sources)),
      m_Holding(inTurn),
      m_AtOnce(true),
      m_Renew(0),
      m_Requests(std::move(requests)),
      m_ReopenAfter(reopenAfter),
      m_Pause(pause),
      m_Held(count),
      m_Thread([this] { Run(); }) {}

HeldConnections::~HeldConnections() {
    m_Running = false;
    // The sockets belong to the thread until it is joined; closing them earlier could let it use a
    // descriptor number already given to something else.
    m_Thread.join();
    for (const Held& held : m_Held) {
        if (held.fd >= 0) ::close(held.fd);
    }
}

// When no socket can be had, fd stays -1 and reopen is unchanged, so Run tries again on its next
// pass. Sources must not be empty.
void HeldConnections::Open(Held& held, std::size_t index) {
    held.fd = ConnectRest(m_Sources[index % m_Sources.size()], true);
    if (held.fd < 0) return;
    // The first renewals spread over the period, so that newcomers come steadily, not in bursts.
    const bool first = held.opened == Clock::time_point{};
    held.opened = Clock::now();
    // With a renewal of 1500 ms and 1100 connections, connection 550 counts as opened 750 ms ago
    // and is first renewed after 750 ms, connection 0 after the full 1500 ms.
    if (first && m_Renew.count() > 0) held.opened -= m_Renew * index / m_Held.size();
    ++m_Opened;
    // There is no blank line at the end, so the bytes Run adds later only lengthen the head and
    // never complete it.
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
            start = m_Requests.empty() ? std::string_view(m_Request)
                                       : std::string_view(m_Requests[index % m_Requests.size()]);
            break;
        case Holding::kFlood:
            // With five floods, connection 3 sends flood 3 first, then 4, 0 and 1 at its next
            // openings.
            held.flood = (index + held.turns++) % m_Floods.size();
            held.sent = 0;
            return;  // sent as the socket takes it
        case Holding::kInTurn:
            // A reopened connection begins its sequence again. The result of SendInTurn can be
            // dropped: held.sent records what is still owed, and Run waits for POLLOUT to send it.
            held.turns = 0;
            held.sent = 0;
            held.next = {};
            SendInTurn(held, index, false);
            return;
    }
    ::send(held.fd, start.data(), start.size(), MSG_NOSIGNAL);
}

bool HeldConnections::SendFlood(Held& held) {
    const Flood& flood = m_Floods[held.flood];
    std::string_view rest;
    if (held.sent < flood.start.size()) {
        rest = std::string_view(flood.start).substr(held.sent);
    } else if (!flood.repeat.empty()) {
        // Resumes inside the repeat where the last send stopped: with a start of 100 bytes, a
        // repeat of 110 and 450 sent, it goes on at byte 20. As m_Repeats holds whole copies, the
        // peer sees one unbroken stream.
        rest = std::string_view(m_Repeats[held.flood]).substr((held.sent - flood.start.size()) % flood.repeat.size());
    } else {
        return true;
    }
    const ssize_t n = ::send(held.fd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer or an interrupted call is no end, only a reason to try at the next
    // pass; any other error makes Run close the connection.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    held.sent += static_cast<std::size_t>(n);
    return true;
}

bool HeldConnections::SendInTurn(Held& held, std::size_t index, bool next) {
    const std::string& request = m_Requests[(index + held.turns) % m_Requests.size()];
    // An answer moves on to the next request only if the current one was sent whole; otherwise the
    // rest of it goes out first. The call below passes false, so it recurses just once.
    if (next && held.sent == request.size()) {
        ++m_Answered;
        ++held.turns;
        held.sent = 0;
        held.next = Clock::now() + m_Pause;
        return SendInTurn(held, index, false);
    }
    // Nothing is left to send, or the pause is not over; Run calls again once it is.
    if (held.sent == request.size() || Clock::now() < held.next) return true;
    const ssize_t n =
        ::send(held.fd, request.data() + held.sent, request.size() - held.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    held.sent += static_cast<std::size_t>(n);
    return true;
}

void HeldConnections::Run() {
    auto nextByte = Clock::now();
    const bool trickles = m_Holding == Holding::kHead || m_Holding == Holding::kBody;
    std::vector<pollfd> polled(m_Held.size());
    while (m_Running) {
        const bool sendByte = trickles && Clock::now() >= nextByte;
        // Adding to the planned time, not to the current one, keeps the rate at one byte a second
        // even when passes run late.
        if (sendByte) nextByte += 1s;
        // One poll for all of them: thousands of connections cost the attacker little.
        for (std::size_t i = 0; i < m_Held.size(); ++i) {
            const Held& held = m_Held[i];
            // POLLOUT is asked for only while there is something to send. An idle socket is nearly
            // always writable, and poll would return at once on every pass.
            const bool sending =
                m_Holding == Holding::kFlood || (m_Holding == Holding::kInTurn && Clock::now() >= held.next &&
                                                 held.sent < m_Requests[(i + held.turns) % m_Requests.size()].size());
            // Entry i belongs to connection i. A closed connection's fd of -1 makes poll skip the
            // entry and report no events for it.
            polled[i] = {held.fd, static_cast<short>(sending ? POLLIN | POLLOUT : POLLIN), 0};
        }
        ::poll(polled.data(), polled.size(), m_AtOnce ? 10 : 0);
        const auto now = Clock::now();
        for (std::size_t i = 0; i < m_Held.size(); ++i) {
            Held& held = m_Held[i];
            const auto close = [&] {
                ::close(held.fd);
                held.fd = -1;
                held.reopen = now + m_ReopenAfter;
            };
            if (held.fd >= 0 && (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                // One read a pass, its bytes dropped; anything left makes the next poll report the
                // socket again.
                if (::recv(held.fd, buffer, sizeof buffer, 0) <= 0) {
                    close();
                } else if (m_Holding == Holding::kEveryAnswer) {
                    ::send(held.fd, m_Request.data(), m_Request.size(), MSG_NOSIGNAL);
                } else if (m_Holding == Holding::kInTurn && !SendInTurn(held, i, true)) {
                    close();
                }
            }
            if (held.fd >= 0 && (polled[i].revents & POLLOUT) != 0) {
                if (m_Holding == Holding::kInTurn ? !SendInTurn(held, i, false) : !SendFlood(held)) close();
            }
            if (held.fd >= 0 && m_Renew.count() > 0 && now - held.opened >= m_Renew) close();
            if (held.fd < 0) {
                // reopen starts at the clock's epoch, so the first pass opens every connection.
                // With no reopening delay, one closed above is opened again in this same pass.
                if (now >= held.reopen) Open(held, i);
            } else if (sendByte) {
                ::send(held.fd, "X", 1, MSG_NOSIGNAL);
            }
        }
        if (!m_AtOnce) std::this_thread::sleep_for(250ms);
    }
}

FirstTries TryRequests(const std::string& request, std::size_t tries, std::chrono::milliseconds gap,
                       std::chrono::milliseconds limit) {
    return TryRequests(std::vector<std::string>{request}, tries, gap, limit);
}

// requests must not be empty, and each should ask the server to close. The time runs until
// Exchange returns, so a 200 on a connection kept open waits out the limit and counts as neither
// answered nor unanswered.
FirstTries TryRequests(const std::vector<std::string>& requests, std::size_t tries, std::chrono::milliseconds gap,
                       std::chrono::milliseconds limit) {
    FirstTries result;
    result.limit = static_cast<long>(limit.count());
    for (; result.sent < tries; ++result.sent) {
        const auto start = Clock::now();
        const std::string answer = Exchange("::1", requests[result.sent % requests.size()], limit);
        const long took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const bool ok = answer.rfind("HTTP/1.1 200", 0) == 0;
        if (!ok && !answer.empty() && result.other.empty()) result.other = answer.substr(0, answer.find('\r'));
        if (ok) result.slowest = std::max(result.slowest, took);
        if (ok && took < result.limit) {
            ++result.answered;
        } else if (answer.empty()) {
            ++result.unanswered;
        }
        // Tries are paced from start to start: with a gap of 500 ms, one that took 120 ms is
        // followed by a wait of 380 ms, one that took longer by none.
        std::this_thread::sleep_until(start + gap);
    }
    return result;
}

FirstTries TryGets(const std::string& path, std::size_t tries, std::chrono::milliseconds gap) {
    return TryRequests("GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", tries, gap);
}

void ExpectFirstTries(const char* what, const FirstTries& tries, std::size_t held, const HeldConnections& attack) {
    // Read here, not as an argument beside the tries, which may be counted before they are made.
    const std::size_t opened = attack.Opened();
    std::printf(
        "%s: %zu of %zu answered 200 at the first try within %ld ms (%zu closed or not answered%s%s), slowest %ld "
        "ms; %zu attacking connections opened\n",
        what, tries.answered, tries.sent, tries.limit, tries.unanswered,
        tries.other.empty() ? "" : "; first other: ", tries.other.c_str(), tries.slowest, opened);
    // In whole numbers: of 20 tries all must succeed, since 1900 is less than 1960, while 50 tries
    // allow one miss.
    EXPECT_GE(tries.answered * 100, tries.sent * 98) << what << ": " << tries.answered << " of " << tries.sent;
    // The first openings alone reach held, so only a count above it shows that connections were
    // ended and opened again.
    EXPECT_GT(opened, held) << what << ": the attack never had a connection closed";
}

void RestAttackTest::StartGateway(const std::string& path) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Raises the soft limit towards 16384 as far as the hard one allows and never lowers it: 1024
    // with a hard limit of 4096 becomes 4096. It is set before the gateway is created because
    // child processes inherit it.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 16384));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    SmallAsanQuarantine(4);
    sut = std::make_unique<GatewayProcess>(path);
    ASSERT_TRUE(sut->WaitForLine("All TeKa services are provided", 20s));
    ASSERT_TRUE(sut->WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00000219 is Com Rx I-PDU 86: it creates the rolling-ability switch element. It is
    // supervised, so it is sent again every second.
    m_KeepAlive = std::thread([this] {
        TunnelSender tunnel;
        while (m_Running) {
            tunnel.SendPdu(0x00000219, {0x02, 0x01, 0x02, 0x02, 0x00});
            // Waits the second in tenths, so that TearDown joins within about 100 ms instead of a
            // full second.
            for (int i = 0; i < 10 && m_Running; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // Element() finds the switch only once it exists, so tests must not start before this line
    // appears. If the wait fails, TearDown still stops the thread.
    ASSERT_TRUE(sut->WaitForLine("Added [ nGearEngaged ] object to TeKa service", 10s));
}

void RestAttackTest::TearDown() {
    m_Running = false;
    // A skipped test never started the thread or the gateway, hence the checks here and below.
    if (m_KeepAlive.joinable()) m_KeepAlive.join();
    if (!sut) return;
    for (const auto& line : sut->SanitizerReports()) ADD_FAILURE() << "sanitizer: " << line;
}

std::string RestAttackTest::Element() {
    const std::string prefix = "/RollingAbility/switchControls/";
    const std::string list = test_common::HttpGet(kRestPort, "/RollingAbility/switchControls");
    const auto at = list.find(prefix);
    // Takes the first entry listed, the prefix and the 36 characters after it. Empty when there is
    // none, which callers have to check.
    return at == std::string::npos ? std::string() : list.substr(at, prefix.size() + 36);
}

std::string RestAttackTest::Post(const std::string& element, const char* connection, std::size_t length) {
    std::string body = R"({"switchValue":"active"})";
    // The spaces go before the closing brace, where JSON allows them. The body has 24 bytes, so a
    // length of 65536 adds 65512 and one up to 24 adds none.
    body.insert(body.size() - 1, length > body.size() ? length - body.size() : 0, ' ');
    // connection must be empty or a whole header line with its line break, as the next header
    // follows it directly. Content-Length is taken after the padding.
    return "POST " + element + " HTTP/1.1\r\nHost: x\r\n" + connection +
           "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace system_test

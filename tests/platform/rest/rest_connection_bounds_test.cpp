// The HTTP core at its connection bounds: a newcomer is admitted by closing the connection that has
// waited longest (for its request, on a head, a body, a worker or a reader below the pace), however
// young, in the order stated beside the bounds, and refused only where no connection can be
// closed; every connection's slot comes back however it ends. Each case first fills the bound with
// connections that cannot be closed for room and whose time never runs out, however long a loaded
// machine takes over them (requests in hand on pollers held up, handlers held up at work, event
// streams), and then opens the few whose order is looked at, and looks at once.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/rest/src/server_core.h"
#include "rest_test_support.h"
#include "tests/common/polling.h"

namespace {

using namespace rest_test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPerAddress = 1024;
constexpr std::size_t kTotal = 4096;
// The core's pollers, to which it hands the connections it admits in turn from the first, whose
// thread is the acceptor's; and its workers.
constexpr std::size_t kPollers = 4;
constexpr std::size_t kWorkers = 8;
// Within the 2 s a connection may wait for its request: a connection closed this soon after the
// test began it (the server's clock for it starts later) was closed to make room, not at its idle
// time-out.
constexpr auto kBeforeIdleTimeout = 1900ms;
// The same for a head, which has 5 s from its first byte, and a body, 5 s from its head's end.
constexpr auto kBeforeReadTimeout = 4500ms;

// What a held connection has sent.
enum class Kind {
    kWaiting,  // nothing
    kHead,     // a head that has not ended
    kBody,     // a whole head announcing a body that has not come
    kAnswer,   // a GET of a large element whose answer it does not read
    kHandled,  // a whole POST whose handler is held up (the gateway's own work once a worker runs it)
    kStream,   // an accepted event stream
};

// A TCP connection from `source` (IPv6 when it has a colon) to the server's port; with a receive
// buffer of `receiveBuffer` bytes when asked (1: the least, so that what it does not read fills
// the server's side soon).
int Connect(const std::string& source, std::uint16_t port, int receiveBuffer = 0) {
    const bool v6 = source.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    int ok = 0;
    if (v6) {
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, source.c_str(), &from.sin6_addr);
        sockaddr_in6 to = from;
        to.sin6_port = htons(port);
        ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
             ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    } else {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
             ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The most a TCP socket's send buffer grows to (the last of net.ipv4.tcp_wmem).
std::size_t SendBufferLimit() {
    std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
    std::size_t least = 0, initial = 0, most = 4 << 20;
    in >> least >> initial >> most;
    return most;
}

void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// A TCP socket of this process whose local port is the server's, as the kernel's table shows it.
struct ServerSocket {
    std::uint16_t peer;    // the client's port; 0 for the listener
    std::uint8_t state;    // TCP_ESTABLISHED, TCP_LISTEN, ...
    std::uint32_t unread;  // its receive queue in bytes; a listener's is its accept queue
};

// The server's sockets on `port`, IPv6 and IPv4, from the kernel's socket diagnostics, which pick
// them out by port themselves: a thousand connections' text table takes long to render and read
// on a loaded machine, and that time is lost to the connections a case looks at.
std::vector<ServerSocket> ServerSockets(std::uint16_t port) {
    std::vector<ServerSocket> found;
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        ADD_FAILURE() << "socket diagnostics: " << std::strerror(errno);
        return found;
    }
    for (const std::uint8_t family : {AF_INET6, AF_INET}) {
        // Only sockets whose local port is at least and at most `port`: a failed test jumps past
        // the end, which rejects.
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
            nlattr attribute;
            inet_diag_bc_op filter[4];
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.request.sdiag_family = family;
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = ~0u;
        ask.attribute.nla_len = sizeof ask.attribute + sizeof ask.filter;
        ask.attribute.nla_type = INET_DIAG_REQ_BYTECODE;
        ask.filter[0] = {INET_DIAG_BC_S_GE, 8, 20};
        ask.filter[1] = {0, 0, port};
        ask.filter[2] = {INET_DIAG_BC_S_LE, 8, 12};
        ask.filter[3] = {0, 0, port};
        if (::send(fd, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
            ADD_FAILURE() << "socket diagnostics: " << std::strerror(errno);
            break;
        }
        alignas(nlmsghdr) char buffer[1 << 16];
        for (bool done = false; !done;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ADD_FAILURE() << "socket diagnostics: " << (n < 0 ? std::strerror(errno) : "ended");
                break;
            }
            int left = static_cast<int>(n);
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
                 message = NLMSG_NEXT(message, left)) {
                if (message->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (message->nlmsg_type == NLMSG_ERROR) {
                    ADD_FAILURE() << "socket diagnostics: "
                                  << std::strerror(-static_cast<nlmsgerr*>(NLMSG_DATA(message))->error);
                    done = true;
                    break;
                }
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
                found.push_back({ntohs(socket->id.idiag_dport), socket->idiag_state, socket->idiag_rqueue});
            }
        }
    }
    ::close(fd);
    return found;
}

// The server has taken in all it was sent on `port`: nothing waits in its accept queue or unread
// on its connections, but those from the client ports `unread`. Both ends are in this process;
// the kernel's tables show the server's queues. A loaded machine takes a while over a thousand
// connections, and the order of the bounds goes by when the server saw each one.
bool CaughtUp(std::uint16_t port, const std::set<std::uint16_t>& unread, std::chrono::milliseconds limit = 30000ms) {
    const auto until = Clock::now() + limit;
    do {
        const auto sockets = ServerSockets(port);
        if (std::all_of(sockets.begin(), sockets.end(), [&](const ServerSocket& socket) {
                return socket.unread == 0 || unread.count(socket.peer) != 0;
            })) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < until);
    return false;
}

// The server closed the connection (end of stream or reset) by `deadline` without sending a byte.
bool ClosedUnanswered(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(std::max(left, 0ms).count())) != 1) return false;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The server closed its side of a connection whose answer `fd` does not read, by `deadline`: its
// socket, in the kernel's table, has left the established state (its end waits behind the answer).
bool ServerClosed(int fd, std::uint16_t port, Clock::time_point deadline) {
    sockaddr_in6 own{};
    socklen_t length = sizeof own;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
    const std::uint16_t client = ntohs(own.sin6_port);
    do {
        const auto sockets = ServerSockets(port);
        if (std::none_of(sockets.begin(), sockets.end(), [&](const ServerSocket& socket) {
                return socket.peer == client && socket.state == TCP_ESTABLISHED;
            })) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return false;
}

// Nothing came and the connection was not closed within `limit`.
bool StillHeld(int fd, std::chrono::milliseconds limit = 100ms) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 0;
}

// A newcomer admitted to a poller held up is answered once that poller has answered every request
// in hand before it, which a loaded machine takes a while over. It sends its GET at once: one that
// waited for another's answer first would reach its idle time-out meanwhile.
constexpr auto kBehindHeldUp = 30000ms;

// The status line of the answer that comes on `fd` within `limit`.
std::string StatusLine(int fd, std::chrono::milliseconds limit = 5000ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return {};
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    const std::string answer(buffer, static_cast<std::size_t>(n));
    return answer.substr(0, answer.find("\r\n"));
}

constexpr char kGetSvc[] = "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n";  // kept alive

// The status line of the answer to a GET of /Svc on `fd`.
std::string Get(int fd) {
    Send(fd, kGetSvc);
    return StatusLine(fd);
}

// All that comes on `fd` until the server closes it (or 10 s pass).
std::string ReadToEnd(int fd) {
    std::string all;
    char buffer[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 10000) == 1) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
}

// A chunked body of endless extension lines, sent on `fd` as fast as its socket takes it (after a
// head of 6 KB that grows the server's buffer, unless `begun` sent its start already), until the
// server ends the connection, or `stop`. Large writes from a large send buffer keep the server's
// side full: a reader that scans the lines takes longer over them than the kernel over the copy.
void FloodChunked(int fd, const std::atomic<bool>& stop, bool begun = false) {
    static const std::string kLines = [] {
        std::string lines;
        for (int i = 0; i < 16; ++i) lines += "1;" + std::string(60000, 'e') + "\r\nA\r\n";
        return lines;
    }();
    const int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    const timeval wait{0, 50 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string out = std::string(begun ? "" : "POST /Svc/items HTTP/1.1\r\nHost: x\r\n") +
                      "X-Pad: " + std::string(6000, 'p') + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::size_t at = 0;
    while (!stop) {
        const ssize_t n = ::send(fd, out.data() + at, out.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        at += n > 0 ? static_cast<std::size_t>(n) : 0U;
        if (at == out.size()) {
            out = kLines;
            at = 0;
        }
    }
}

// Ends `fd` with a reset rather than an orderly close.
void Reset(int fd) {
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd);
}

class RestConnectionBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both ends of every connection are in this process.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2 * kTotal + 1024);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 2 * kTotal + 256) GTEST_SKIP() << "needs " << 2 * kTotal + 256 << " descriptors";
    }
    void TearDown() override {
        OpenGate();
        for (const int fd : held) ::close(fd);
        if (server) server->Stop(true);
    }

    void OpenGate() {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
            secondGateOpen = true;
        }
        gate.notify_all();
    }
    // Counts the caller in `arrived` (under gateMutex) and waits until the gate opens.
    bool WaitAtGate(int& arrived) {
        std::unique_lock lock(gateMutex);
        ++arrived;
        gate.notify_all();
        gate.wait(lock, [this] { return gateOpen; });
        return true;
    }

    void Serve(const std::string& address) {
        reserved = std::make_unique<ReservedPort>(address);
        config = dir.Write("svc_conf.json", reserved->ConfigText());
        server = std::make_shared<teka::Server>("svc", config);
        service = ara::rest::MakeSharedPointer<Svc>();
        items = ara::rest::MakeSharedPointer<Items>();
        service->Add(items);
        server->Add(service);
        server->Start(false);
        ASSERT_TRUE(server->IsStarted());
        port = server->GetPort();
        // One for each worker: a write holds its element's lock through its callback.
        for (std::size_t i = 0; i < kWorkers; ++i) {
            elements.push_back(Item::Make("HeldUp"));
            elements.back()->SetPreUpdateCallback([this](std::shared_ptr<teka::BaseXObject>,
                                                         const ara::rest::ogm::Object&,
                                                         teka::ServerReply&) { return WaitAtGate(postsAtGate); });
            items->Add(elements.back());
        }
        element = elements.front();
        // Its GET is answered on the poller that read it, which waits meanwhile.
        stuck = Item::Make("Stuck");
        stuck->SetPreGetCallback(
            [this](std::shared_ptr<teka::BaseXObject>, teka::ServerReply&) { return WaitAtGate(getsAtGate); });
        items->Add(stuck);
        // The same behind a gate of its own, opened first.
        stuckLonger = Item::Make("StuckLonger");
        stuckLonger->SetPreGetCallback([this](std::shared_ptr<teka::BaseXObject>, teka::ServerReply&) {
            std::unique_lock lock(gateMutex);
            ++getsAtSecondGate;
            gate.notify_all();
            gate.wait(lock, [this] { return secondGateOpen; });
            return true;
        });
        items->Add(stuckLonger);
        std::error_code error;
        listener = teka::detail::Listener::Acquire(address, port, error);
        ASSERT_TRUE(listener) << error.message();
        ASSERT_EQ(listener->Port(), port) << "not the server's listener";
    }

    // An element whose answer is larger than the sockets' buffers take at once: by default twice
    // what the server's send buffer may grow to, and a megabyte.
    void AddLarge(std::size_t size = 2 * SendBufferLimit() + (1 << 20)) {
        large = Item::Make("Large");
        large->SetFieldValue<ara::rest::ogm::String>("text", std::string(size, 'x'), false);
        items->Add(large);
    }

    // The connections the server holds against its bounds: of `client`, and all of them.
    std::pair<std::size_t, std::size_t> Held(const std::string& client) const {
        return listener->HeldConnections(client);
    }
    // Once every client has gone, the server holds no slot for any of them.
    void ExpectEverySlotBack() {
        OpenGate();
        for (const int fd : held) ::close(fd);
        held.clear();
        EXPECT_TRUE(test_common::Eventually([this] { return Held("").second == 0; }, 30000ms))
            << Held("").second << " connections still held";
    }

    // Opens `count` connections of a kind from `source`, in order: the first is the oldest.
    std::vector<int> Open(const std::string& source, std::size_t count, Kind kind) {
        std::vector<int> fds;
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = Dial(source, kind == Kind::kAnswer ? 1 : 0);
            if (fd < 0) {
                ADD_FAILURE() << "connection " << i << " from " << source << ": " << std::strerror(errno);
                break;
            }
            held.push_back(fd);
            fds.push_back(fd);
            switch (kind) {
                case Kind::kWaiting:
                    break;
                case Kind::kHead:
                    Send(fd, "GET /Svc HTTP/1.1\r\nHost: x\r\n");
                    break;
                case Kind::kBody:
                    Send(fd, "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n");
                    break;
                case Kind::kAnswer:
                    Send(fd, "GET " + std::string(large->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
                    break;
                case Kind::kHandled: {
                    static constexpr char kBody[] = R"({"switchValue":"active"})";
                    Send(fd, "POST " + std::string(elements[posted++ % elements.size()]->GetUri().GetPath()) +
                                 " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(sizeof kBody - 1) +
                                 "\r\n\r\n" + kBody);
                    break;
                }
                case Kind::kStream: {
                    Send(fd, "GET /Svc/items HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
                    char buffer[1024];
                    pollfd p{fd, POLLIN, 0};
                    const bool answered = ::poll(&p, 1, 5000) == 1 && ::recv(fd, buffer, sizeof buffer, 0) > 0 &&
                                          std::string_view(buffer, 12) == "HTTP/1.1 200";
                    EXPECT_TRUE(answered) << "stream " << i;
                    break;
                }
            }
        }
        return fds;
    }

    // A connection that sends nothing yet.
    int Newcomer(const std::string& source) { return Open(source, 1, Kind::kWaiting).at(0); }

    // A connection the server is to admit, counted for the poller it goes to.
    int Dial(const std::string& source, int receiveBuffer = 0) {
        const int fd = Connect(source, port, receiveBuffer);
        if (fd >= 0) ++admitted;
        return fd;
    }
    // A connection answered and closed (it has left the bounds by the time its client sees the end).
    void Throwaway(const std::string& source) {
        const int fd = Dial(source);
        ASSERT_GE(fd, 0);
        Send(fd, "GET /Svc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ReadToEnd(fd);
        ::close(fd);
    }
    // As many as it takes so that the next connection admitted goes to the acceptor's poller: once
    // the others are held up, each one held with its request in hand (InHand).
    void SkipToLivePoller(const std::string& source) {
        while (admitted % kPollers != 0) {
            if (admitted % kPollers >= heldUpFrom) {
                InHand(source, 1);
            } else {
                Throwaway(source);
            }
        }
    }
    // A connection of `kind` on the acceptor's poller, which is never held up.
    int OnLivePoller(const std::string& source, Kind kind) {
        SkipToLivePoller(source);
        return Open(source, 1, kind).at(0);
    }
    // Holds up the pollers from `from` on (by default every one but the acceptor's), each in a GET
    // of `source` whose check waits at the gate (its connection the gateway's work meanwhile).
    void HoldUpPollers(const std::string& source, std::size_t from = 1) {
        SkipToLivePoller(source);
        for (std::size_t i = 0; i < from; ++i) Throwaway(source);
        for (std::size_t i = from; i < kPollers; ++i) HoldsUpItsPoller(source);
        heldUpFrom = from;
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [&] { return getsAtGate == static_cast<int>(kPollers - from); }))
            << "the GETs did not reach their check";
    }
    // A connection of `source` whose poller read `first` of its request and was then held up (as
    // HoldUpPollers does, in a GET of `holder`) before `rest` came: its request is whole, the rest
    // of it unread in its socket. Every poller but the acceptor's is held up after.
    int BehindItsPoller(const std::string& source, const std::string& holder, const std::string& first,
                        const std::string& rest) {
        HoldUpPollers(holder, 2);
        ToPoller(holder, 1);
        const int fd = Open(source, 1, Kind::kWaiting).at(0);
        Send(fd, first);
        Settle();
        ToPoller(holder, 1);
        HoldsUpItsPoller(holder);
        heldUpFrom = 1;
        {
            std::unique_lock lock(gateMutex);
            EXPECT_TRUE(gate.wait_for(lock, 10s, [&] { return getsAtGate == static_cast<int>(kPollers - 1); }))
                << "the second poller was not held up";
        }
        Send(fd, rest);
        LeaveUnread(fd);
        return fd;
    }
    // Opens the second gate, and waits until `count` GETs wait at the first.
    bool OpenSecondGate(int count) {
        std::unique_lock lock(gateMutex);
        secondGateOpen = true;
        gate.notify_all();
        return gate.wait_for(lock, 10s, [&] { return getsAtGate == count; });
    }
    // A connection of `source` whose GET waits at the gate, holding up the poller it goes to.
    void HoldsUpItsPoller(const std::string& source) {
        const int fd = Open(source, 1, Kind::kWaiting).at(0);
        Send(fd, "GET " + std::string(stuck->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        LeaveUnread(fd);
    }
    // As many of `source` as it takes so that the next connection admitted goes to poller `index`.
    void ToPoller(const std::string& source, std::size_t index) {
        while (admitted % kPollers != index) {
            if (admitted % kPollers >= heldUpFrom) {
                InHand(source, 1);
            } else {
                Throwaway(source);
            }
        }
    }
    // After what a case opened: one that waits for its request, the bound of ::1 filled, and a
    // newcomer, which closes that one; the newcomer.
    int ClosesTheOneWaitingAfter() {
        // The bound filled first but for the few it may take to reach the live poller: the 2 s it
        // waits run from its accept, and a loaded machine takes long over a fill.
        Settle();
        const std::size_t opened = Held("::1").first;
        if (opened + kPollers < kPerAddress) InHand("::1", kPerAddress - kPollers - opened);
        const auto began = Clock::now();
        const int idle = OnLivePoller("::1", Kind::kWaiting);
        FillTo("::1", kPerAddress);
        EXPECT_EQ(Held("::1").first, kPerAddress);
        const int newcomer = Newcomer("::1");
        EXPECT_TRUE(ClosedUnanswered(idle, began + kBeforeIdleTimeout)) << "the one waiting after the rest";
        return newcomer;
    }
    // Connections in hand (InHand) up to `count` held of `source`, once all opened are admitted.
    void FillTo(const std::string& source, std::size_t count) {
        Settle();
        InHand(source, count - Held(source).first);
        Settle();
    }
    // `count` connections of `source` that cannot be closed for room: each has sent a GET to a
    // poller held up (HoldUpPollers), so its request is in, not yet read. Where the next would go
    // to a poller not held up, one is answered and closed first.
    std::vector<int> InHand(const std::string& source, std::size_t count) {
        std::vector<int> fds;
        while (fds.size() < count) {
            while (admitted % kPollers < heldUpFrom) Throwaway(source);
            const int fd = Open(source, 1, Kind::kWaiting).at(0);
            Send(fd, kGetSvc);
            LeaveUnread(fd);
            fds.push_back(fd);
        }
        return fds;
    }

    // Lets the server take in what was opened (the accept queue, the heads).
    void Settle() const {
        ASSERT_TRUE(CaughtUp(port, unread)) << "the server did not take in what was sent within 30 s";
    }
    // The request on `fd` is to stay unread.
    void LeaveUnread(int fd) {
        sockaddr_in6 own{};
        socklen_t length = sizeof own;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &length);
        unread.insert(ntohs(own.sin6_port));
    }

    TempFolder dir{"tsro-rest-bounds"};
    std::unique_ptr<ReservedPort> reserved;
    std::string config;
    std::shared_ptr<teka::Server> server;
    std::shared_ptr<teka::detail::Listener> listener;  // the server's
    std::shared_ptr<Svc> service;
    std::shared_ptr<Items> items;
    std::vector<std::shared_ptr<Item>> elements;  // their POSTs wait at the gate
    std::shared_ptr<Item> element;                // the first of them
    std::size_t posted = 0;                       // POSTs sent, each to the next of them
    std::shared_ptr<Item> stuck;                  // its GETs wait at the gate
    std::shared_ptr<Item> stuckLonger;            // its GETs wait at the second gate
    std::shared_ptr<Item> large;                  // of the case that needs it
    std::mutex gateMutex;
    std::condition_variable gate;
    bool gateOpen = false;        // guarded by gateMutex
    int postsAtGate = 0;          // guarded by gateMutex
    int getsAtGate = 0;           // guarded by gateMutex
    bool secondGateOpen = false;  // guarded by gateMutex
    int getsAtSecondGate = 0;     // guarded by gateMutex
    std::uint16_t port = 0;
    std::vector<int> held;
    std::size_t admitted = 0;           // connections the server has admitted: the poller of the next
    std::set<std::uint16_t> unread;     // client ports whose requests a held-up poller has not read
    std::size_t heldUpFrom = kPollers;  // the pollers from this one on are held up
};

// Whatever it waits for and however briefly, the connection that has waited longest makes room:
// a head begun, then a newcomer, then a kept-alive connection after its answer, then a whole head
// whose body has not come.
TEST_F(RestConnectionBoundsTest, AtAnAddressBoundTheConnectionWaitingLongestMakesRoomWhateverItWaitsFor) {
    Serve("::1");
    HoldUpPollers("::1");
    // Room for the four and for those that take them to the acceptor's poller.
    InHand("::1", kPerAddress - (kPollers - 1) - 4 * kPollers);
    Settle();
    const auto began = Clock::now();
    const int head = OnLivePoller("::1", Kind::kHead);
    Settle();
    SkipToLivePoller("::1");
    const auto waitingBegan = Clock::now();
    const int waiting = Open("::1", 1, Kind::kWaiting).at(0);
    Settle();
    const int kept = OnLivePoller("::1", Kind::kWaiting);
    const auto keptBegan = Clock::now();
    ASSERT_EQ(Get(kept), "HTTP/1.1 200 OK");
    SkipToLivePoller("::1");
    const auto bodyBegan = Clock::now();
    const int body = Open("::1", 1, Kind::kBody).at(0);
    // Soon, before their time runs out: the server holds each connection held open here.
    InHand("::1", kPerAddress - held.size());
    Settle();
    ASSERT_EQ(Held("::1").first, kPerAddress);

    const int first = Newcomer("::1");
    Send(first, kGetSvc);
    EXPECT_TRUE(ClosedUnanswered(head, began + kBeforeReadTimeout)) << "a head a moment old";
    for (const int fd : {waiting, kept, body}) EXPECT_TRUE(StillHeld(fd, 0ms));
    const int second = Newcomer("::1");
    Send(second, kGetSvc);
    EXPECT_TRUE(ClosedUnanswered(waiting, waitingBegan + kBeforeIdleTimeout)) << "waiting since it was accepted";
    Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(kept, keptBegan + kBeforeIdleTimeout)) << "kept alive after its answer";
    EXPECT_TRUE(StillHeld(body, 0ms));
    Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(body, bodyBegan + kBeforeReadTimeout)) << "its body from its head's first byte";
    OpenGate();
    EXPECT_EQ(StatusLine(first, kBehindHeldUp), "HTTP/1.1 200 OK") << "a newcomer, having waited least, is served";
    EXPECT_EQ(StatusLine(second, kBehindHeldUp), "HTTP/1.1 200 OK");
    ExpectEverySlotBack();
}

// An answer keeps its slot while its reader takes it at pace: one read through a 64 KB receive
// buffer at about 2 MB/s gets the whole of a large answer while newcomers come (and then reads the
// rest at once), and one whose reader takes a byte every 0.9 s makes room for the first of them.
// The second newcomer finds nothing to close. Each answer is written by a poller of its own that
// is not held up, the steady one's with nothing else to do, so that a loaded machine does not keep
// it from seeing its reader's pace.
TEST_F(RestConnectionBoundsTest, AnAnswerKeepsItsSlotOnlyWhileItsReaderKeepsThePace) {
    Serve("::1");
    AddLarge();
    HoldUpPollers("::1", 2);
    InHand("::1", kPerAddress - (kPollers - 2) - 2 - kPollers);
    Settle();
    const int slow = OnLivePoller("::1", Kind::kAnswer);
    const int steady = Dial("::1", 64 * 1024);
    ASSERT_GE(steady, 0);
    held.push_back(steady);
    Send(steady, "GET " + std::string(large->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    FillTo("::1", kPerAddress);
    std::atomic<bool> reading{true};
    std::atomic<bool> hurry{false};
    std::size_t body = 0;
    std::atomic<std::size_t> announced{0};
    std::thread reader([&] {
        std::string head;
        char buffer[64 * 1024];
        while (announced == 0 || body < announced) {
            pollfd p{steady, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) break;
            const ssize_t n = ::recv(steady, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            if (announced == 0) {
                head.append(buffer, static_cast<std::size_t>(n));
                const auto end = head.find("\r\n\r\n");
                const auto length = head.find("Content-Length: ");
                if (end == std::string::npos || length == std::string::npos) continue;
                announced = std::stoul(head.substr(length + 16));
                body = head.size() - end - 4;
            } else {
                body += static_cast<std::size_t>(n);
            }
            if (!hurry) std::this_thread::sleep_for(30ms);
        }
    });
    std::thread trickle([&] {
        char byte = 0;
        while (reading && ::recv(slow, &byte, 1, MSG_DONTWAIT) != 0) std::this_thread::sleep_for(900ms);
    });
    // Both answers begun: a loaded machine renders a large answer for a while.
    pollfd slowBegun{slow, POLLIN, 0};
    const bool begun =
        ::poll(&slowBegun, 1, 30000) == 1 && test_common::Eventually([&] { return announced > 0; }, 30000ms);
    EXPECT_TRUE(begun) << "the answers did not begin within 30 s";
    if (begun) {
        const auto began = Clock::now();
        std::this_thread::sleep_until(began + 1300ms);
        Open("::1", 1, Kind::kHandled);
        EXPECT_TRUE(ServerClosed(slow, port, began + 2500ms)) << "the answer taken a byte every 0.9 s";
        EXPECT_TRUE(ClosedUnanswered(Newcomer("::1"), Clock::now() + 2500ms)) << "the newcomer was kept";
    }
    hurry = true;
    reader.join();
    reading = false;
    trickle.join();
    EXPECT_GT(announced.load(), 2 * SendBufferLimit());
    EXPECT_EQ(body, announced.load()) << "the answer read at pace was cut";
}

// Handlers at work, event streams and requests in hand are never closed for room, and where they
// hold every slot the newcomer is refused; a request queued for a worker is not the gateway's work
// yet: it makes room, answered 503 (its handler never runs).
TEST_F(RestConnectionBoundsTest, ANewcomerIsRefusedOnlyWhereNoConnectionCanBeClosed) {
    Serve("::1");
    std::vector<int> streams = Open("::1", 16, Kind::kStream);
    const std::vector<int> running = Open("::1", kWorkers, Kind::kHandled);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [this] { return postsAtGate == static_cast<int>(kWorkers); }))
            << "the handlers did not all run";
    }
    HoldUpPollers("::1");
    const std::vector<int> inHand = InHand("::1", kPerAddress - 16 - kWorkers - (kPollers - 1));
    Settle();
    ASSERT_EQ(Held("::1").first, kPerAddress);

    const int refused = Newcomer("::1");
    --admitted;
    EXPECT_TRUE(ClosedUnanswered(refused, Clock::now() + 5000ms)) << "the newcomer was kept";
    const auto untouched = [&] {
        for (const int fd :
             {streams[1], streams.back(), running.front(), running.back(), inHand.front(), inHand.back()}) {
            EXPECT_TRUE(StillHeld(fd, 0ms));
        }
    };
    untouched();

    // A POST queued behind the running handlers, in the place of streams their clients end: the
    // first ones on the acceptor's poller, for it and for those that take it there.
    const std::size_t ended = 1 + (kPollers - admitted % kPollers) % kPollers;
    for (std::size_t i = 0; i < ended; ++i) ::shutdown(streams[i * kPollers], SHUT_RDWR);
    ASSERT_TRUE(test_common::Eventually([&] { return Held("::1").first == kPerAddress - ended; }))
        << "the ended streams' slots did not come free";
    const int queued = OnLivePoller("::1", Kind::kHandled);
    Settle();
    ASSERT_EQ(Held("::1").first, kPerAddress);
    ASSERT_TRUE(StillHeld(queued, 200ms));
    const int admittedNewcomer = Newcomer("::1");
    EXPECT_EQ(StatusLine(queued), "HTTP/1.1 503 Service Unavailable") << "the queued request was not told";
    EXPECT_TRUE(ClosedUnanswered(queued, Clock::now() + 2500ms));
    untouched();
    {
        std::lock_guard lock(gateMutex);
        EXPECT_EQ(postsAtGate, static_cast<int>(kWorkers)) << "the handler of the request taken ran";
    }
    OpenGate();
    EXPECT_EQ(Get(admittedNewcomer), "HTTP/1.1 200 OK");
    ExpectEverySlotBack();
}

// Requests queued for a worker are the gateway's: POSTs of 64 KB, their bodies charged whole as
// their heads end, spend the budget, taking it from one another while they wait for their bodies
// (closed unanswered); once queued behind running handlers, none is taken for it (answered 503).
// Their bodies are sent a kilobyte at a time to each in turn, so that what one is charged while it
// is read is what it is charged queued; each past its fair share has left that share, and a POST
// of 6 KB, which needs some of the budget, is queued too. Once the handlers end, every one queued
// is answered.
TEST_F(RestConnectionBoundsTest, LargePostsQueuedForAWorkerLeaveASmallOneItsRoomAndAreNotTakenForIt) {
    Serve("::1");
    const std::vector<int> running = Open("::1", kWorkers, Kind::kHandled);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [this] { return postsAtGate == static_cast<int>(kWorkers); }))
            << "the handlers did not all run";
    }
    const auto post = [&](std::size_t size) {
        std::string body = R"({"switchValue":"active"})";
        body.insert(body.size() - 1, size - body.size(), ' ');
        return "POST " + std::string(element->GetUri().GetPath()) +
               " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + body;
    };
    // More than the budget holds.
    constexpr std::size_t kLarge = 140;
    const std::string fat = post(64 * 1024);
    const std::size_t headEnd = fat.find("\r\n\r\n") + 4;
    std::vector<pollfd> polled;
    for (std::size_t i = 0; i < kLarge; ++i) {
        const int fd = Dial("::1");
        ASSERT_GE(fd, 0);
        held.push_back(fd);
        Send(fd, fat.substr(0, headEnd));
        polled.push_back({fd, POLLIN, 0});
    }
    const std::vector<int> posts(held.end() - static_cast<long>(kLarge), held.end());
    // What ends each before the handlers do, until nothing has for a second: "" closed unanswered.
    std::vector<std::optional<std::string>> ended(kLarge);
    const auto ends = [&] {
        while (::poll(polled.data(), polled.size(), 1000) > 0) {
            for (std::size_t i = 0; i < kLarge; ++i) {
                if (polled[i].revents == 0) continue;
                ended[i] = StatusLine(polled[i].fd, 0ms);
                polled[i].fd = -1;
            }
        }
    };
    ends();
    for (std::size_t at = headEnd; at < fat.size(); at += 1024) {
        for (std::size_t i = 0; i < kLarge; ++i) {
            if (!ended[i]) Send(posts[i], fat.substr(at, 1024));
        }
        std::this_thread::sleep_for(2ms);
    }
    ends();
    std::size_t queued = 0;
    for (const auto& end : ended) {
        if (!end) {
            ++queued;
        } else {
            EXPECT_TRUE(end->empty() || *end == "HTTP/1.1 413 Payload Too Large") << *end;
        }
    }
    EXPECT_LT(queued, kLarge) << "the budget was not spent";
    EXPECT_GT(queued, kLarge / 2);
    const int small = Dial("::1");
    ASSERT_GE(small, 0);
    held.push_back(small);
    Send(small, post(6 * 1024));
    EXPECT_TRUE(StillHeld(small, 500ms)) << "refused beside the queued ones: " << StatusLine(small, 0ms);
    OpenGate();
    EXPECT_EQ(StatusLine(small, kBehindHeldUp), "HTTP/1.1 200 OK");
    for (std::size_t i = 0; i < kLarge; ++i) {
        if (!ended[i]) {
            EXPECT_EQ(StatusLine(posts[i], kBehindHeldUp), "HTTP/1.1 200 OK") << "queued " << i;
        }
    }
    for (const int fd : running) EXPECT_EQ(StatusLine(fd, kBehindHeldUp), "HTTP/1.1 200 OK");
    ExpectEverySlotBack();
}

// A connection seen waiting whose request has come, but not yet been read, is not closed: the
// next one waiting is. Every other connection's poller is held up meanwhile, with its request in.
TEST_F(RestConnectionBoundsTest, AConnectionWhoseRequestHasComeIsNotTakenForWaiting) {
    Serve("::1");
    HoldUpPollers("::1");
    const std::vector<int> written = InHand("::1", kPerAddress - (kPollers - 1) - kPollers);
    const int newcomer = ClosesTheOneWaitingAfter();
    OpenGate();
    for (const int fd : {written.front(), written.back()}) {
        EXPECT_EQ(StatusLine(fd), "HTTP/1.1 200 OK") << "its request was answered";
    }
    EXPECT_EQ(Get(newcomer), "HTTP/1.1 200 OK");
}

// A kept-alive connection whose next request has come whole is not waiting on its peer, though
// only a part of it is in its buffer: that part came with its first GET, which its poller answered
// before it was held up (behind a GET that waits at the gate), and the rest came after, into the
// socket. The one waiting after it is closed instead.
TEST_F(RestConnectionBoundsTest, AConnectionWithItsNextRequestInItsBufferIsNotTakenForWaiting) {
    Serve("::1");
    SkipToLivePoller("::1");
    Throwaway("::1");
    // The second poller held up at the second gate (its connection closed once answered), the third
    // and the fourth at the first.
    const int first = Open("::1", 1, Kind::kWaiting).at(0);
    Send(first,
         "GET " + std::string(stuckLonger->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    LeaveUnread(first);
    for (int i = 0; i < 2; ++i) {
        HoldsUpItsPoller("::1");
    }
    heldUpFrom = 1;
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [this] { return getsAtSecondGate == 1 && getsAtGate == 2; }))
            << "the GETs did not reach their checks";
    }
    // On the second poller, behind the first: a GET and a part of the next at once, then a GET that
    // waits at the gate.
    Throwaway("::1");
    const int pipelined = Open("::1", 1, Kind::kWaiting).at(0);
    Send(pipelined, "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\nGET /Svc HTTP/1.1\r\nHo");
    LeaveUnread(pipelined);
    InHand("::1", 2);
    Throwaway("::1");
    HoldsUpItsPoller("::1");
    Settle();
    ASSERT_TRUE(OpenSecondGate(3)) << "the second poller went on";
    ASSERT_EQ(StatusLine(pipelined), "HTTP/1.1 200 OK") << "the first GET";
    Send(pipelined, "st: x\r\n\r\n");
    ASSERT_TRUE(StillHeld(pipelined, 100ms)) << "the second was answered: its poller was not held up";
    InHand("::1", kPerAddress - Held("::1").first - kPollers);
    const int newcomer = ClosesTheOneWaitingAfter();
    EXPECT_TRUE(StillHeld(pipelined, 0ms));
    OpenGate();
    EXPECT_EQ(StatusLine(pipelined), "HTTP/1.1 200 OK") << "its second GET was answered";
    EXPECT_EQ(Get(newcomer), "HTTP/1.1 200 OK");
}

// A peer that sends a chunked body of endless extension lines as fast as its socket takes them,
// on four connections of one poller, each opened again on that poller as the server ends it,
// holds up no other connection there: a step reads a bounded part and gives the poller back, and
// the framing counts against the request's bounds. Kept-alive GETs on that poller are answered
// within 100 ms of those on a poller without a flood, each round sent to both at once.
TEST_F(RestConnectionBoundsTest, AChunkedFloodOnAPollerHoldsUpNoOtherConnectionOnIt) {
    Serve("::1");
    constexpr std::size_t kFlooded = 1;
    constexpr std::size_t kQuiet = 2;
    constexpr int kRounds = 12;
    // Three on each, each asked four times (the fifth answer would close it), every 240 ms.
    std::vector<int> flooded;
    std::vector<int> quiet;
    while (flooded.size() < 3 || quiet.size() < 3) {
        const std::size_t poller = admitted % kPollers;
        const int fd = Open("::1", 1, Kind::kWaiting).at(0);
        if (poller == kFlooded && flooded.size() < 3) flooded.push_back(fd);
        if (poller == kQuiet && quiet.size() < 3) quiet.push_back(fd);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> flooders;
    std::mutex opening;  // the flooders open their connections one at a time, each on the flooded poller
    std::size_t opened = admitted;
    for (int i = 0; i < 4; ++i) {
        flooders.emplace_back([&] {
            while (!stop) {
                int fd = -1;
                {
                    std::lock_guard lock(opening);
                    for (; opened % kPollers != kFlooded; ++opened) ::close(Connect("::1", port));
                    fd = Connect("::1", port);
                    ++opened;
                }
                if (fd < 0) return;
                FloodChunked(fd, stop);
                ::close(fd);
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    std::vector<long> floodedMs;
    std::vector<long> quietMs;
    for (int round = 1; round <= kRounds; ++round) {
        const int onFlooded = flooded[static_cast<std::size_t>(round) % 3];
        const int onQuiet = quiet[static_cast<std::size_t>(round) % 3];
        const auto sent = Clock::now();
        Send(onFlooded, kGetSvc);
        Send(onQuiet, kGetSvc);
        std::string status[2];
        long took[2] = {-1, -1};
        for (int answered = 0; answered < 2;) {
            pollfd p[2] = {{onFlooded, POLLIN, 0}, {onQuiet, POLLIN, 0}};
            if (::poll(p, 2, 5000) <= 0) break;
            for (int i = 0; i < 2; ++i) {
                if ((p[i].revents & POLLIN) == 0 || took[i] >= 0) continue;
                took[i] = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
                status[i] = StatusLine(p[i].fd, 0ms);
                ++answered;
            }
        }
        EXPECT_EQ(status[0], "HTTP/1.1 200 OK") << "round " << round << " on the flooded poller";
        EXPECT_EQ(status[1], "HTTP/1.1 200 OK") << "round " << round << " on the quiet poller";
        floodedMs.push_back(took[0]);
        quietMs.push_back(took[1]);
        std::this_thread::sleep_until(sent + 80ms);
    }
    stop = true;
    for (auto& flooder : flooders) flooder.join();
    admitted = opened;
    std::ostringstream times;
    for (int i = 0; i < kRounds; ++i)
        times << " " << floodedMs[static_cast<std::size_t>(i)] << "/" << quietMs[static_cast<std::size_t>(i)];
    for (int i = 0; i < kRounds; ++i) {
        const long flood = floodedMs[static_cast<std::size_t>(i)];
        EXPECT_TRUE(flood >= 0 && flood < quietMs[static_cast<std::size_t>(i)] + 100)
            << "round " << i + 1 << "; ms flooded/quiet:" << times.str();
    }
}

// At an address's bound the connection that has waited longest is a peer flooding a chunked body
// as fast as its socket takes it: each newcomer's look at it waits for nothing its poller holds,
// so the acceptor's poller (and every poller after it at the slot mutex) goes on. A kept-alive GET
// on the acceptor's poller is answered within 100 ms as each of ten newcomers comes.
TEST_F(RestConnectionBoundsTest, AtABoundAFloodWaitingLongestHoldsUpNoOtherPoller) {
    Serve("::1");
    constexpr std::size_t kFodder = 12;  // waiting after the flood, before the kept-alive ones
    constexpr std::size_t kKept = 4;     // each asked at most four times: the fifth answer closes
    HoldUpPollers("::1", 2);
    FillTo("::1", kPerAddress - 1 - kFodder - kKept - 2 * kPollers);
    // The flood's head begun on the second poller, then those that wait after it on the held-up
    // ones (never started, they never time out), then the kept-alive ones on the acceptor's, and
    // the bound filled with requests in hand.
    ToPoller("::1", 1);
    const int flood = Open("::1", 1, Kind::kWaiting).at(0);
    Send(flood, "POST /Svc/items HTTP/1.1\r\nHost: x\r\n");
    Settle();
    std::size_t fodder = 0;
    std::vector<int> kept;
    while (fodder < kFodder || kept.size() < kKept) {
        const std::size_t poller = admitted % kPollers;
        if (poller >= 2) {
            Open("::1", 1, Kind::kWaiting);
            ++fodder;
        } else if (poller == 0 && fodder >= kFodder) {
            kept.push_back(Open("::1", 1, Kind::kWaiting).at(0));
            ASSERT_EQ(Get(kept.back()), "HTTP/1.1 200 OK");
        } else {
            Throwaway("::1");
        }
    }
    FillTo("::1", kPerAddress);
    ASSERT_EQ(Held("::1").first, kPerAddress);
    std::atomic<bool> stop{false};
    std::thread flooder([&] { FloodChunked(flood, stop, true); });
    std::this_thread::sleep_for(50ms);
    std::vector<long> ms;
    for (int i = 0; i < 10; ++i) {
        const int newcomer = Newcomer("::1");
        const auto sent = Clock::now();
        const std::string status = Get(kept[static_cast<std::size_t>(i) % kKept]);
        ms.push_back(
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
        EXPECT_EQ(status, "HTTP/1.1 200 OK") << "newcomer " << i;
        EXPECT_TRUE(StillHeld(newcomer, 0ms)) << "newcomer " << i;
        std::this_thread::sleep_for(20ms);
    }
    stop = true;
    flooder.join();
    std::ostringstream times;
    for (const long t : ms) times << " " << t;
    for (const long t : ms) EXPECT_LT(t, 100) << "ms:" << times.str();
}

// At the total, an address above its share of waiting connections (the total over the addresses
// that hold one) makes room first, though another's connection has waited longer; then the
// longest wait over every address goes. Three addresses at their bounds and one near it are above
// the share with nothing to close but their last. The two looked at are heads begun, whose time
// outlasts a loaded machine's set-up of the total.
TEST_F(RestConnectionBoundsTest, AtTheTotalAnAddressAboveItsShareMakesRoomThenTheLongestWait) {
    Serve("127.0.0.1");
    HoldUpPollers("127.0.0.2");
    InHand("127.0.0.2", kPerAddress - (kPollers - 1));
    InHand("127.0.0.5", kPerAddress);
    InHand("127.0.0.6", kPerAddress);
    InHand("127.0.0.4", kPerAddress - 26);
    Settle();
    const auto began = Clock::now();
    const int old = OnLivePoller("127.0.0.3", Kind::kHead);
    Settle();
    const auto youngBegan = Clock::now();
    const int young = OnLivePoller("127.0.0.4", Kind::kHead);
    // Soon, before their time runs out: the server holds each connection held open here.
    InHand("127.0.0.8", kTotal - held.size());
    Settle();
    ASSERT_EQ(Held("").second, kTotal);

    const int first = Newcomer("127.0.0.7");
    EXPECT_TRUE(ClosedUnanswered(young, youngBegan + kBeforeReadTimeout)) << "of the address above its share";
    EXPECT_TRUE(StillHeld(old));
    const int second = Newcomer("127.0.0.7");
    EXPECT_TRUE(ClosedUnanswered(old, began + kBeforeReadTimeout)) << "the longest wait";
    // Both admitted: a poller held up at the total would take them past their idle time-out
    // before it read a request of theirs.
    for (const int fd : {first, second}) EXPECT_TRUE(StillHeld(fd, 0ms));
    EXPECT_EQ(Held("").second, kTotal);
}

// A request that has come whole is in hand whatever its poller's lag: its poller read the first
// part of it and was then held up before the rest came, which waits in the socket. At an address's
// bound, and at the total with its address above its share, it is passed over for one that began
// to wait after it (a head begun), and answered once its poller goes on; so is one of a head of 20
// KB and a body of 64 KB, past what a look once peeked. One that has not come whole, though more of
// it waits in the socket, has waited longer and goes: a head cut short, and a head whole whose
// body has not come, its Content-Length line read before the lag (a Transfer-Encoding line so read:
// request_reader_test.cpp).
struct BehindItsPollerCase {
    const char* what;
    bool atTotal;
    std::string first;
    std::string rest;
    bool whole = true;
};
void PrintTo(const BehindItsPollerCase& c, std::ostream* out) { *out << c.what; }
class RestBehindItsPollerTest : public RestConnectionBoundsTest,
                                public ::testing::WithParamInterface<BehindItsPollerCase> {};

TEST_P(RestBehindItsPollerTest, ARequestWholeInItsSocketIsNotTaken) {
    const BehindItsPollerCase& c = GetParam();
    // At the total: three addresses at their bounds, the one looked at near it, all above the share.
    const std::string own = c.atTotal ? "127.0.0.4" : "::1";
    const std::string holder = c.atTotal ? "127.0.0.2" : "::1";
    Serve(c.atTotal ? "127.0.0.1" : "::1");
    const int behind = BehindItsPoller(own, holder, c.first, c.rest);
    if (c.atTotal) {
        InHand(holder, kPerAddress - Held(holder).first);
        InHand("127.0.0.5", kPerAddress);
        InHand("127.0.0.6", kPerAddress);
        InHand(own, kPerAddress - 26);
    } else {
        InHand(own, kPerAddress - kPollers - Held(own).first - 1);
    }
    Settle();
    const auto waitingBegan = Clock::now();
    const int waiting = OnLivePoller(own, Kind::kHead);
    if (c.atTotal) {
        Settle();
        InHand("127.0.0.8", kTotal - Held("").second);
        Settle();
        ASSERT_EQ(Held("").second, kTotal);
    } else {
        FillTo(own, kPerAddress);
        ASSERT_EQ(Held(own).first, kPerAddress);
    }
    const int newcomer = Newcomer(c.atTotal ? "127.0.0.7" : own);
    EXPECT_TRUE(StillHeld(newcomer, 0ms));
    if (!c.whole) {
        EXPECT_TRUE(StillHeld(waiting, 200ms)) << "the one waiting after it was taken";
        OpenGate();
        // Closed by its poller once it goes on.
        EXPECT_TRUE(ClosedUnanswered(behind, Clock::now() + kBehindHeldUp)) << "the request not come whole was kept";
        return;
    }
    EXPECT_TRUE(ClosedUnanswered(waiting, waitingBegan + kBeforeReadTimeout)) << "the one waiting after it";
    char came[64] = {};
    ::recv(behind, came, sizeof came - 1, MSG_PEEK | MSG_DONTWAIT);
    EXPECT_TRUE(StillHeld(behind, 0ms)) << "the request whole in its socket was not held up; it got: " << came;
    OpenGate();
    EXPECT_EQ(StatusLine(behind, kBehindHeldUp).substr(0, 9), "HTTP/1.1 ") << "it was taken for room";
}

INSTANTIATE_TEST_SUITE_P(
    AtABound, RestBehindItsPollerTest,
    ::testing::Values(
        BehindItsPollerCase{"GetAfterItsFirstByte", false, "G", "ET /Svc HTTP/1.1\r\nHost: x\r\n\r\n"},
        BehindItsPollerCase{"HeadInTwoParts", false, "GET /Svc HTTP/1.1\r\nHo", "st: x\r\n\r\n"},
        BehindItsPollerCase{"HeadStillCutShort", false, "GET /Svc HTTP/1.1\r\nHo", "st: x\r\n", false},
        BehindItsPollerCase{"BodyInTwoParts", false,
                            "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{", "}"},
        BehindItsPollerCase{"HeadAndBodyPastTheOldPeek", false, "POST /Svc/items HTTP/1.1\r\nHo",
                            "st: x\r\nX-Pad: " + std::string(20 * 1024, 'p') + "\r\nContent-Length: 65536\r\n\r\n" +
                                std::string(64 * 1024, 'b')},
        BehindItsPollerCase{"ItsLengthReadItsBodyNotCome", false,
                            "POST /Svc/items HTTP/1.1\r\nContent-Length: 10\r\nHost: x\r\n", "\r\n", false},
        BehindItsPollerCase{"GetAfterItsFirstByteAtTheTotal", true, "G", "ET /Svc HTTP/1.1\r\nHost: x\r\n\r\n"}),
    [](const auto& param) { return std::string(param.param.what); });

// A request is in hand from the moment its poller takes it out of the socket: two connections
// become readable at once on a poller that was busy, the first with a GET that holds the poller up
// at the gate, the second with a whole GET. The second is not taken for room, whichever of them its
// poller got to first, and is answered.
TEST_F(RestConnectionBoundsTest, ARequestReadWhileItsPollerIsHeldUpIsNotTaken) {
    Serve("::1");
    HoldUpPollers("::1", 2);
    // The second poller busy at the second gate while both come.
    ToPoller("::1", 1);
    const int busy = Open("::1", 1, Kind::kWaiting).at(0);
    Send(busy,
         "GET " + std::string(stuckLonger->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    LeaveUnread(busy);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [this] { return getsAtSecondGate == 1; })) << "the second poller";
    }
    ToPoller("::1", 1);
    HoldsUpItsPoller("::1");
    ToPoller("::1", 1);
    const int whole = Open("::1", 1, Kind::kWaiting).at(0);
    Send(whole, kGetSvc);
    LeaveUnread(whole);
    heldUpFrom = 1;
    Settle();
    ASSERT_TRUE(OpenSecondGate(3)) << "the second poller went on";
    // Whatever it answered meanwhile: the GET, if it got to it, leaves the connection waiting.
    const std::string early = StatusLine(whole, 200ms);
    InHand("::1", kPerAddress - Held("::1").first - kPollers);
    if (early.empty()) {
        ClosesTheOneWaitingAfter();
        EXPECT_TRUE(StillHeld(whole, 0ms));
    }
    OpenGate();
    EXPECT_EQ(early.empty() ? StatusLine(whole, kBehindHeldUp) : early, "HTTP/1.1 200 OK") << "it was taken for room";
}

// However a connection ends, its slot comes back to its address and to the total: answered and
// closed, refused, timed out, reset by its peer, its client gone while its handler ran or its
// answer was written, its event stream ended, the core stopped. (Taken to make room, at a bound
// beside handlers and streams whose clients then go: the first and the third case above, at their
// ends.)
// The server stopped while a handler runs: its connection closes at once, unanswered, and the
// request stays whole for the handler until it returns, which frees it.
TEST_F(RestConnectionBoundsTest, AStopWhileAHandlerRunsLeavesItsRequestToItUntilItReturns) {
    Serve("::1");
    const int fd = Open("::1", 1, Kind::kHandled).at(0);
    {
        std::unique_lock lock(gateMutex);
        ASSERT_TRUE(gate.wait_for(lock, 10s, [this] { return postsAtGate == 1; })) << "the handler did not run";
    }
    // The core stops with its last holder, not waiting for the handler to return.
    listener.reset();
    std::thread stopping([this] { server->Stop(false); });
    EXPECT_TRUE(ClosedUnanswered(fd, Clock::now() + 10s));
    OpenGate();
    stopping.join();
}

TEST_F(RestConnectionBoundsTest, EveryWayAConnectionEndsGivesItsSlotBack) {
    Serve("::1");
    AddLarge(SendBufferLimit() + (1 << 20));
    // Meanwhile one waits for its request until it times out: each other one's slot comes back
    // beside it, and at last its own.
    const int idle = Connect("::1", port);
    ASSERT_GE(idle, 0);
    ASSERT_TRUE(test_common::Eventually([this] { return Held("::1").first == 1; }));
    // `count` besides the idle one while it lasts (its slot goes before its client sees the end).
    const auto only = [this, idle](std::size_t count) {
        return [this, idle, count] {
            const std::size_t all = count + (StillHeld(idle, 0ms) ? 1 : 0);
            return Held("::1") == std::pair<std::size_t, std::size_t>{all, all};
        };
    };
    // Each ends its connection and closes its own end of it, by a reset where it says so.
    const auto exchange = [](int fd, const std::string& request) {
        Send(fd, request);
        ReadToEnd(fd);
        ::close(fd);
    };
    const struct {
        const char* what;
        std::function<void(int)> end;
        int receiveBuffer = 0;
    } endings[] = {
        {"answered and closed",
         [&](int fd) { exchange(fd, "GET /Svc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"); }},
        {"closed by its fifth answer",
         [&](int fd) {
             for (int i = 0; i < 4; ++i) Get(fd);
             exchange(fd, "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n");
         }},
        {"refused, malformed", [&](int fd) { exchange(fd, "NOT A REQUEST\r\n\r\n"); }},
        {"refused, its body over the limit",
         [&](int fd) { exchange(fd, "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n"); }},
        {"reset while waiting", [](int fd) { Reset(fd); }},
        {"reset within its head",
         [](int fd) {
             Send(fd, "GET /Svc HTTP/1.1\r\nHost:");
             std::this_thread::sleep_for(20ms);
             Reset(fd);
         }},
        {"reset while its answer was written",
         [this](int fd) {
             Send(fd, "GET " + std::string(large->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
             pollfd begun{fd, POLLIN, 0};
             ::poll(&begun, 1, 10000);
             Reset(fd);
         },
         1},
        {"reset while its handler ran",
         [this](int fd) {
             static constexpr char kBody[] = R"({"switchValue":"active"})";
             Send(fd, "POST " + std::string(element->GetUri().GetPath()) + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                          std::to_string(sizeof kBody - 1) + "\r\n\r\n" + kBody);
             {
                 std::unique_lock lock(gateMutex);
                 gate.wait_for(lock, 10s, [this] { return postsAtGate > 0; });
             }
             Reset(fd);
             OpenGate();
         }},
        {"its event stream ended by its client",
         [](int fd) {
             Send(fd, "GET /Svc/items HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n");
             StatusLine(fd);
             ::close(fd);
         }},
    };
    for (const auto& ending : endings) {
        const int fd = Connect("::1", port, ending.receiveBuffer);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(test_common::Eventually(only(1))) << ending.what;
        ending.end(fd);
        EXPECT_TRUE(test_common::Eventually(only(0))) << ending.what << ": " << Held("::1").first << " held";
    }
    ReadToEnd(idle);
    EXPECT_TRUE(test_common::Eventually(only(0))) << "timed out waiting for its request";
    EXPECT_FALSE(StillHeld(idle, 0ms));
    ::close(idle);

    // The core's stop lets go of a connection in every phase that waits on its peer, and of a stream.
    const std::vector<int> open = {Open("::1", 1, Kind::kWaiting).at(0), Open("::1", 1, Kind::kHead).at(0),
                                   Open("::1", 1, Kind::kBody).at(0), Open("::1", 1, Kind::kStream).at(0)};
    Settle();
    ASSERT_EQ(Held("::1").first, open.size());
    server->Stop(true);
    server.reset();
    EXPECT_EQ(Held("::1"), (std::pair<std::size_t, std::size_t>{0, 0}));
}

}  // namespace

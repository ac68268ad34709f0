// The HTTP core at its connection bounds: a newcomer is admitted by closing a connection that holds
// no work in progress (waiting for its request, or a head that has taken over a second), in the
// order stated beside the bounds, and refused only where no connection can be closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rest_test_support.h"

namespace {

using namespace rest_test;
using namespace std::chrono_literals;

constexpr std::size_t kPerAddress = 1024;
constexpr std::size_t kTotal = 4096;

// What a held connection has sent.
enum class Kind {
    kWaiting,  // nothing
    kHead,     // a head that has not ended
    kBody,     // a whole head announcing a body that has not come: its request is in progress
    kHandled,  // a whole POST whose handler is held up: its request is in progress
    kStream,   // an accepted event stream
};

// A TCP connection from `source` (IPv6 when it has a colon) to the server's port.
int Connect(const std::string& source, std::uint16_t port) {
    const bool v6 = source.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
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

void Send(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// The server has taken in all it was sent on `port`: nothing waits in its accept queue or unread
// on its connections. Both ends are in this process; the kernel's tables show the server's queues
// (a listening socket's receive queue is its accept queue). A loaded machine takes a while over
// a thousand connections, and the order of the bounds goes by when the server saw each one.
bool CaughtUp(std::uint16_t port, std::chrono::milliseconds limit = 30000ms) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        bool idle = true;
        for (const char* table : {"/proc/self/net/tcp6", "/proc/self/net/tcp"}) {
            std::ifstream in(table);
            std::string line;
            std::getline(in, line);  // the column names
            while (std::getline(in, line)) {
                std::istringstream fields(line);
                std::string slot, local, remote, state, queues;
                fields >> slot >> local >> remote >> state >> queues;
                const auto portAt = local.rfind(':');
                const auto rxAt = queues.find(':');
                if (portAt == std::string::npos || rxAt == std::string::npos) continue;
                if (std::stoul(local.substr(portAt + 1), nullptr, 16) != port) continue;
                if (std::stoul(queues.substr(rxAt + 1), nullptr, 16) != 0) idle = false;
            }
        }
        if (idle) return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The server closed the connection (end of stream or reset) within `limit` without sending a byte.
bool ClosedUnanswered(int fd, std::chrono::milliseconds limit = 5000ms) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Nothing came and the connection was not closed within `limit`.
bool StillHeld(int fd, std::chrono::milliseconds limit = 100ms) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 0;
}

// The status line of the answer to a GET of /Svc on `fd`, kept alive.
std::string Get(int fd) {
    Send(fd, "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n");
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return {};
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    const std::string answer(buffer, static_cast<std::size_t>(n));
    return answer.substr(0, answer.find("\r\n"));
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
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gate.notify_all();
        for (const int fd : held) ::close(fd);
        if (server) server->Stop(true);
    }

    void Serve(const std::string& address) {
        config = dir.Write("svc_conf.json", R"({"address": ")" + address + R"(", "port": 0})");
        server = std::make_shared<teka::Server>("svc", config);
        service = ara::rest::MakeSharedPointer<Svc>();
        items = ara::rest::MakeSharedPointer<Items>();
        service->Add(items);
        server->Add(service);
        server->Start(false);
        ASSERT_TRUE(server->IsStarted());
        port = server->GetPort();
        element = Item::Make("HeldUp");
        element->SetPreUpdateCallback(
            [this](std::shared_ptr<teka::BaseXObject>, const ara::rest::ogm::Object&, teka::ServerReply&) {
                std::unique_lock lock(gateMutex);
                gate.wait(lock, [this] { return gateOpen; });
                return true;
            });
        items->Add(element);
    }

    // Opens `count` connections of a kind from `source`, in order: the first is the oldest.
    std::vector<int> Open(const std::string& source, std::size_t count, Kind kind) {
        std::vector<int> fds;
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = Connect(source, port);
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
                case Kind::kHandled: {
                    static constexpr char kBody[] = R"({"switchValue":"active"})";
                    Send(fd, "POST " + std::string(element->GetUri().GetPath()) +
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

    // Lets the server take in what was opened (the accept queue, the heads).
    void Settle() const { ASSERT_TRUE(CaughtUp(port)) << "the server did not take in what was sent within 30 s"; }

    TempFolder dir{"tsro-rest-bounds"};
    std::string config;
    std::shared_ptr<teka::Server> server;
    std::shared_ptr<Svc> service;
    std::shared_ptr<Items> items;
    std::shared_ptr<Item> element;  // its POSTs wait until the test ends
    std::mutex gateMutex;
    std::condition_variable gate;
    bool gateOpen = false;  // guarded by gateMutex
    std::uint16_t port = 0;
    std::vector<int> held;
};

TEST_F(RestConnectionBoundsTest, AtAnAddressBoundTheLongestWaitingConnectionMakesRoomBeforeAnySlowHead) {
    Serve("::1");
    Open("::1", kPerAddress - 3, Kind::kHandled);
    const int head = Open("::1", 1, Kind::kHead).at(0);
    Settle();
    std::this_thread::sleep_for(1200ms);  // the head is now slow
    const std::vector<int> waiting = Open("::1", 2, Kind::kWaiting);
    Settle();

    const int first = Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(waiting[0])) << "the one waiting longest";
    EXPECT_TRUE(StillHeld(waiting[1]));
    EXPECT_TRUE(StillHeld(head)) << "a slow head goes only when nothing waits";
    EXPECT_EQ(Get(first), "HTTP/1.1 200 OK") << "the newcomer is served";

    // Idle between two requests on a kept connection counts as waiting, from its last answer.
    Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(waiting[1]));
    EXPECT_TRUE(StillHeld(first));
    Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(first)) << "kept alive after its answer, it waits longest";
    EXPECT_TRUE(StillHeld(head));
}

TEST_F(RestConnectionBoundsTest, WhereNothingWaitsTheOldestSlowHeadMakesRoom) {
    Serve("::1");
    Open("::1", kPerAddress - 2, Kind::kHandled);
    Settle();
    const int oldest = Open("::1", 1, Kind::kHead).at(0);
    Settle();
    std::this_thread::sleep_for(100ms);
    const int younger = Open("::1", 1, Kind::kHead).at(0);
    Settle();
    std::this_thread::sleep_for(1200ms);

    const int newcomer = Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(oldest)) << "closed without an answer, as at its idle time-out";
    EXPECT_TRUE(StillHeld(younger));
    EXPECT_EQ(Get(newcomer), "HTTP/1.1 200 OK");
}

// Requests in progress, event streams and heads younger than a second are never closed for room.
// The bodies that have not come hold their connections for the 5 s a body's first byte may take:
// the case ends well within that.
TEST_F(RestConnectionBoundsTest, ANewcomerIsRefusedOnlyWhereNoConnectionCanBeClosed) {
    Serve("::1");
    const std::vector<int> streams = Open("::1", 16, Kind::kStream);
    const std::vector<int> bodies = Open("::1", kPerAddress - 17, Kind::kBody);
    const int head = Open("::1", 1, Kind::kHead).at(0);
    Settle();

    const int refused = Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(refused)) << "the newcomer was kept";
    for (const int fd : {head, streams.front(), streams.back(), bodies.front(), bodies.back()}) {
        EXPECT_TRUE(StillHeld(fd, 0ms));
    }

    std::this_thread::sleep_for(1200ms);
    const int admitted = Newcomer("::1");
    EXPECT_TRUE(ClosedUnanswered(head));
    EXPECT_EQ(Get(admitted), "HTTP/1.1 200 OK");
    for (const int fd : {streams.front(), streams.back(), bodies.front(), bodies.back()}) {
        EXPECT_TRUE(StillHeld(fd, 0ms));
    }
}

// At the total, room is made at the address that holds the most connections, then at the next;
// every address here is below its own bound but the first, which is at it.
TEST_F(RestConnectionBoundsTest, AtTheTotalTheAddressHoldingTheMostMakesRoom) {
    Serve("127.0.0.1");
    Open("127.0.0.2", kPerAddress, Kind::kHandled);  // the most, but nothing to close
    Open("127.0.0.5", 1000, Kind::kHandled);
    Open("127.0.0.6", kTotal - kPerAddress - 1000 - 1000 - 990, Kind::kHandled);
    Open("127.0.0.4", 989, Kind::kHandled);
    const int fourth = Newcomer("127.0.0.4");  // waiting longer than the third
    Open("127.0.0.3", 999, Kind::kHandled);
    const int third = Newcomer("127.0.0.3");
    Settle();

    const int first = Newcomer("127.0.0.7");
    EXPECT_TRUE(ClosedUnanswered(third)) << "of the address with 1,000, not the one with 990";
    EXPECT_TRUE(StillHeld(fourth));
    const int second = Newcomer("127.0.0.7");
    EXPECT_TRUE(ClosedUnanswered(fourth));
    EXPECT_EQ(Get(first), "HTTP/1.1 200 OK");
    EXPECT_EQ(Get(second), "HTTP/1.1 200 OK");
}

}  // namespace

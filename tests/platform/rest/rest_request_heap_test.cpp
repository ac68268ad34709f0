// What the HTTP core counts of its requests, against what the process's heap holds for them
// (mallinfo2, the blocks in use of every arena and those mapped alone): connections from ::1 hold
// the worst requests along every path a request takes, heads and bodies of 100 fields and
// 7,000-byte targets waiting on their peer, handlers running, requests queued behind them and
// pipelined behind those, an answer its reader does not take, and requests answered at once,
// refused 404, 405 and 413 and kept alive through four requests. Any block of a request that the
// count does not see, or sees at other than what malloc holds for it, shows as heap beyond the
// count; one kept after its request was answered, as heap left once every connection has gone.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

constexpr std::size_t kWorkers = 8;
// What the heap may differ from the count by beyond the requests: the core's own objects for a
// connection change a little with its phase (an asynchronous wait, a timer, a worker's queued
// call: some 100 bytes each), and each thread keeps a few freed blocks for reuse.
constexpr long long kSlackPerConnection = 160;
constexpr long long kSlack = 96 * 1024;
// Once every connection has gone, the blocks its threads keep for reuse are more (a worker's, in
// each size it answered with).
constexpr long long kAfterSlack = 256 * 1024;

// The process's heap in use: the blocks of every arena, and those mapped alone.
long long HeapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

int Dial(std::uint16_t port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    to.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// What comes on `fd` until nothing has for a while.
std::string Drain(int fd) {
    std::string got;
    char buffer[16384];
    for (pollfd polled{fd, POLLIN, 0}; ::poll(&polled, 1, 300) == 1;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// The status of the answer that comes next on `fd` (its whole read, up to 16 KB), or 0.
int NextStatus(int fd) {
    char buffer[16384];
    pollfd polled{fd, POLLIN, 0};
    if (::poll(&polled, 1, 5000) != 1) return 0;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer - 1, 0);
    if (n < 12) return 0;
    buffer[n] = 0;
    // The rest of a body the first read did not take.
    const char* length = std::strstr(buffer, "Content-Length: ");
    const char* end = std::strstr(buffer, "\r\n\r\n");
    if (length != nullptr && end != nullptr) {
        std::size_t left =
            static_cast<std::size_t>(std::atol(length + 16)) + static_cast<std::size_t>(end + 4 - buffer);
        for (left -= std::min(left, static_cast<std::size_t>(n)); left > 0 && ::poll(&polled, 1, 5000) == 1;) {
            const ssize_t more = ::recv(fd, buffer, std::min(left, sizeof buffer), 0);
            if (more <= 0) break;
            left -= static_cast<std::size_t>(more);
        }
    }
    return std::atoi(buffer + 9);
}

// A head of 98 fields of 20 bytes besides Host and `more`, to `target`, ended when asked.
std::string Head(const std::string& method, const std::string& target, const std::string& more, bool ended) {
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: x\r\n" + more;
    for (int i = 0; i < 98; ++i) head += "X-Field-" + std::to_string(i) + ": " + std::string(20, 'v') + "\r\n";
    return ended ? head + "\r\n" : head;
}

// A POST of the switch to `path` with its body padded to `body` bytes, behind a head of 100
// fields and a target of 7,000 bytes (its query).
std::string FatPost(const std::string& path, std::size_t body) {
    std::string json = R"({"switchValue":"active"})";
    json.insert(json.size() - 1, body - json.size(), ' ');
    return Head("POST", path + "?pad=" + std::string(7000 - path.size() - 5, 'q'),
                "Content-Length: " + std::to_string(json.size()) + "\r\n", true) +
           json;
}

class RestRequestHeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        config = dir.Write("svc_conf.json", reserved.ConfigText());
        server = std::make_shared<teka::Server>("svc", config);
        auto service = ara::rest::MakeSharedPointer<Svc>();
        auto items = ara::rest::MakeSharedPointer<Items>();
        service->Add(items);
        server->Add(service);
        // One for each worker: a write holds its handler through its callback until the gate opens.
        for (std::size_t i = 0; i < kWorkers; ++i) {
            elements.push_back(Item::Make("HeldUp"));
            elements.back()->SetPreUpdateCallback(
                [this](std::shared_ptr<teka::BaseXObject>, const ara::rest::ogm::Object&, teka::ServerReply&) {
                    std::unique_lock lock(gateMutex);
                    ++atGate;
                    gate.notify_all();
                    gate.wait(lock, [this] { return gateOpen; });
                    return true;
                });
            items->Add(elements.back());
        }
        // An answer of a few kilobytes, and one larger than what the sockets take at once.
        medium = Item::Make("Medium");
        medium->SetFieldValue<ara::rest::ogm::String>("text", std::string(6000, 'x'), false);
        items->Add(medium);
        large = Item::Make("Large");
        large->SetFieldValue<ara::rest::ogm::String>("text", std::string(256 * 1024, 'x'), false);
        items->Add(large);
        server->Start(false);
        ASSERT_TRUE(server->IsStarted());
        port = server->GetPort();
        std::error_code error;
        listener = teka::detail::Listener::Acquire("::1", port, error);
        ASSERT_TRUE(listener) << error.message();
    }
    void TearDown() override {
        OpenGate();
        for (const int fd : fds) ::close(fd);
        if (server) server->Stop(true);
    }

    void OpenGate() {
        {
            std::lock_guard lock(gateMutex);
            gateOpen = true;
        }
        gate.notify_all();
    }
    std::string PathOf(const std::shared_ptr<Item>& item) const { return std::string(item->GetUri().GetPath()); }

    // `count` connections, each sent `request`.
    std::vector<int> Open(std::size_t count, const std::string& request, int receiveBuffer = 0) {
        std::vector<int> opened;
        for (std::size_t i = 0; i < count; ++i) {
            const int fd = Dial(port, receiveBuffer);
            if (fd < 0) {
                ADD_FAILURE() << "connection " << fds.size() << " refused";
                break;
            }
            fds.push_back(fd);
            opened.push_back(fd);
            if (!request.empty()) SendAll(fd, request);
        }
        return opened;
    }

    struct Held {
        long long heap = 0;     // of the process
        long long counted = 0;  // of the requests, by the core
        long long charged = 0;  // of the shared budget
        std::size_t connections = 0;
    };
    // Once the core's count has not changed for a while: a loaded machine's pollers may lag.
    Held Settled() const {
        Held held;
        std::size_t still = 0;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             still < 5 && std::chrono::steady_clock::now() < deadline;) {
            std::this_thread::sleep_for(50ms);
            const auto [counted, charged] = listener->RequestHeap();
            const std::size_t connections = listener->HeldConnections("").second;
            still = static_cast<long long>(counted) == held.counted && connections == held.connections ? still + 1 : 0;
            held.counted = static_cast<long long>(counted);
            held.charged = static_cast<long long>(charged);
            held.connections = connections;
        }
        held.heap = HeapInUse();
        return held;
    }

    TempFolder dir{"tsro-rest"};
    ReservedPort reserved;
    std::string config;
    std::shared_ptr<teka::Server> server;
    std::vector<std::shared_ptr<Item>> elements;
    std::shared_ptr<Item> medium;
    std::shared_ptr<Item> large;
    std::shared_ptr<teka::detail::Listener> listener;
    std::uint16_t port = 0;
    std::vector<int> fds;
    std::mutex gateMutex;
    std::condition_variable gate;
    std::size_t atGate = 0;  // guarded by gateMutex
    bool gateOpen = false;   // guarded by gateMutex
};

TEST_F(RestRequestHeapTest, EveryBlockOfARequestIsCountedUntilItIsFreed) {
    // Every request made before the heap is first looked at.
    const std::string element = PathOf(elements.front());
    const std::string post = FatPost(element, 6000);
    std::string pipelined;
    for (int i = 0; i < 5; ++i) {
        pipelined += "POST " + element +
                     " HTTP/1.1\r\nHost: x\r\nContent-Length: 24\r\n\r\n"
                     R"({"switchValue":"active"})";
    }
    const std::string longPath = "/Svc/" + std::string(7000, 'p');
    const std::string head = Head("GET", longPath, "", false);
    const std::string body = Head("POST", longPath, "Content-Length: 60000\r\n", true) + std::string(10000, 'b');
    const std::string unread = "GET " + PathOf(large) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string tooLarge = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: 70000\r\n\r\n";
    // Answered 200 on the poller, then behind 100 fields and a target of 7,000 bytes each 404 and
    // 405 on a worker, 200 with 6 KB on the poller.
    const auto padded = [](const std::string& path) {
        return path + "?pad=" + std::string(7000 - path.size() - 5, 'q');
    };
    const std::string kept[] = {
        "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n",
        FatPost("/Nothing", 6000),
        Head("OPTIONS", padded("/Svc/items"), "", true),
        Head("GET", padded(PathOf(medium)), "", true),
    };
    const std::string fifth = "GET /Svc/items HTTP/1.1\r\nHost: x\r\nX-More: ";
    constexpr std::size_t kKept = 60, kRefused = 20, kRunning = kWorkers, kQueued = 60, kPipelined = 20, kHeads = 100,
                          kBodies = 20, kUnread = 4;
    constexpr std::size_t kAll = kKept + kRefused + kRunning + kQueued + kPipelined + kHeads + kBodies + kUnread;
    fds.reserve(2 * kAll);
    // What the core and the services keep once a request has gone (a thread's buffers, its
    // reactor's record of a connection, an element's new value) is kept from the first: the heap
    // is looked at after a request of each kind, and as many connections, have come and gone.
    OpenGate();
    for (const std::string& request : {post, pipelined, head + "\r\n", body + std::string(50000, 'b'), unread, tooLarge,
                                       kept[0], kept[1], kept[2]}) {
        const std::vector<int> one = Open(1, request);
        ASSERT_FALSE(one.empty());
        EXPECT_FALSE(Drain(one.front()).empty()) << request.substr(0, 80);
    }
    for (const int fd : fds) ::close(fd);
    fds.clear();
    {
        std::lock_guard lock(gateMutex);
        gateOpen = false;
        atGate = 0;
    }
    Open(kAll, "");
    ASSERT_TRUE(test_common::Eventually([&] { return listener->HeldConnections("").second == kAll; }, 5000ms));
    for (const int fd : fds) ::close(fd);
    fds.clear();
    ASSERT_TRUE(test_common::Eventually([&] { return listener->HeldConnections("").second == 0; }, 5000ms));
    const Held before = Settled();
    ASSERT_EQ(before.counted, 0);

    // Every connection opened first (but those refused, which go), so that what the core holds for
    // it alone is in the heap the requests are set against.
    std::vector<int> idle = Open(kAll - kUnread - kRefused, "");
    const std::vector<int> small = Open(kUnread, "", 1);
    ASSERT_TRUE(
        test_common::Eventually([&] { return listener->HeldConnections("").second == kAll - kRefused; }, 5000ms));
    const Held open = Settled();
    // The first byte of each first request at once: from it a request has 5 s to be whole, where
    // an idle connection has 2 s for it. Each group's connections in turn from the first.
    std::size_t next = 0;
    const auto take = [&](std::size_t count) {
        std::vector<int> taken(idle.begin() + static_cast<long>(next), idle.begin() + static_cast<long>(next + count));
        next += count;
        return taken;
    };
    const std::vector<int> alive = take(kKept), runs = take(kRunning), queue = take(kQueued), pipes = take(kPipelined),
                           heads = take(kHeads), bodies = take(kBodies);
    const auto begin = [](const std::vector<int>& group, const std::string& request) {
        for (const int fd : group) SendAll(fd, request.substr(0, 1));
    };
    begin(alive, kept[0]);
    begin(runs, post);
    begin(queue, post);
    begin(pipes, pipelined);
    begin(heads, head);
    begin(bodies, body);
    begin(small, unread);
    // The rest of a request whose first byte was sent.
    const auto rest = [](int fd, const std::string& request) { SendAll(fd, std::string_view(request).substr(1)); };
    // Kept alive through four answers, at once or on a worker, 200, 404 and 405, their fifth begun;
    // refused as too large.
    for (const std::string& request : kept) {
        for (const int fd : alive) {
            if (&request == &kept[0]) {
                rest(fd, request);
            } else {
                SendAll(fd, request);
            }
        }
        for (const int fd : alive) ASSERT_NE(NextStatus(fd), 0);
    }
    for (const int fd : alive) SendAll(fd, fifth);
    // Of each answered request, nothing kept: the fifth's first line or so and the buffer of the
    // one before.
    const Held answered = Settled();
    std::printf("%zu kept alive, four answers in: %lld bytes counted\n", kKept, answered.counted - open.counted);
    EXPECT_LT(answered.counted - open.counted, static_cast<long long>(kKept * 1024 + kAll * 64))
        << "kept of the answered requests";
    for (const int fd : Open(kRefused, tooLarge)) EXPECT_EQ(NextStatus(fd), 413);
    // Handlers running, each held at the gate (each on an element of its own, whose lock a write
    // holds); requests queued behind them, and pipelined ones.
    for (std::size_t i = 0; i < kRunning; ++i) rest(runs[i], FatPost(PathOf(elements[i]), 6000));
    ASSERT_TRUE(test_common::Eventually(
        [&] {
            std::lock_guard lock(gateMutex);
            return atGate == kWorkers;
        },
        5000ms));
    for (const int fd : queue) rest(fd, post);
    for (const int fd : pipes) rest(fd, pipelined);
    // Heads and bodies waiting on their peer, and an answer its reader does not take.
    for (const int fd : heads) rest(fd, head);
    for (const int fd : bodies) rest(fd, body);
    for (const int fd : small) rest(fd, unread);
    const Held held = Settled();

    const long long counted = held.counted - open.counted;
    const long long unseen = held.heap - open.heap - counted;
    const long long slack = kSlack + kSlackPerConnection * static_cast<long long>(kAll);
    std::printf("%zu connections: %lld bytes of requests counted, %lld of the budget; the heap %lld beyond the count\n",
                kAll, counted, held.charged, unseen);
    EXPECT_EQ(held.connections, kAll - kRefused) << "none taken for room or budget";
    EXPECT_GT(counted, 5LL << 20) << "the requests were not all held";
    EXPECT_LE(std::abs(unseen), slack) << "heap in use beside what the count sees";
    // Beyond every connection's own 4 KB, all of it charged, and no more than it holds.
    EXPECT_GE(held.charged, held.counted - 4096LL * static_cast<long long>(kAll));
    EXPECT_LE(held.charged, held.counted) << "charged for more than is held";

    // Once every request is answered and every connection gone, none of it is left.
    OpenGate();
    for (const int fd : fds) ::close(fd);
    fds.clear();
    ASSERT_TRUE(test_common::Eventually([&] { return listener->HeldConnections("").second == 0; }, 10000ms));
    const Held after = Settled();
    std::printf("after: the heap %lld beside what it was before\n", after.heap - before.heap);
    EXPECT_EQ(after.counted, 0);
    EXPECT_EQ(after.charged, 0);
    EXPECT_LE(std::abs(after.heap - before.heap), kAfterSlack) << "heap kept after the requests were answered";
}

}  // namespace

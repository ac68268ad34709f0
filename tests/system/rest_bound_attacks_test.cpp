// Attacks at the REST core's bounds, against the real process, that a legitimate client at ::1 (a
// new connection and one GET every 0.5 s) must not notice: thousands of addresses with a
// connection or a few each, past the total, while that client holds event streams; connections of
// ::1 whose pipelined POSTs are in the gateway's hands whole; a local flood of POSTs that keeps the
// workers' queue full; past the total, local floods of GETs and POSTs that keep the pollers
// behind; connections that send as fast as the socket takes their bytes, chunked bodies of long
// chunk lines or any phase of a request. Every attacking connection is opened again as soon as
// the server ends it.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network_namespace.h"
#include "rest_attackers.h"
#include "tests/common/sse_reader.h"

namespace {

using namespace std::chrono_literals;
using system_test::ExpectFirstTries;
using system_test::HeldConnections;
using system_test::Holding;
using system_test::kRestPort;

constexpr std::size_t kAddresses = 4200;  // past the total of 4,096 with one connection each
constexpr std::size_t kTries = 20;        // of the legitimate client, 0.5 s apart
constexpr std::size_t kFloodTries = 10;   // the same, at each step of the floods past the total
// The floods' connections: a twelfth of those rest_attack.py measures the release build with.
// Past the total the pollers are behind by the CPU, and a sanitized build on two loaded cores
// answers the client in 0.5 to 1 s, so there it is given 2 s (the bench measures the release
// build's first tries within 1 s).
constexpr auto kFloodLimit = 2s;
constexpr std::size_t kGetFlood = 50;
constexpr std::size_t kPostFlood = 25;
constexpr std::size_t kPipelined = 25;
// Connections sending as fast as the socket takes: chunked bodies of long chunk lines (the bench
// measures 16 and 4), and senders going through the phases of a request.
constexpr std::size_t kChunkedFlood = 4;
constexpr std::size_t kFastSenders = 5;

class RestBoundAttacks : public system_test::RestAttackTest {
protected:
    static void SetUpTestSuite() {
        if (!addresses.empty()) return;  // added for an earlier suite of this fixture
        std::vector<std::string> wanted = system_test::AttackAddresses(kAddresses);
        if (system_test::AddLoopbackAddresses(wanted)) addresses = std::move(wanted);
    }
    void SetUp() override {
        if (addresses.empty()) GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        StartGateway(TSRO_GATEWAY_PATH);
    }

    // The head of a chunked POST to the switch `element`, `padding` bytes longer than it need be.
    static std::string ChunkedHead(const std::string& element, std::size_t padding = 0) {
        return "POST " + element +
               " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nX-Padding: " + std::string(padding, 'p') +
               "\r\nTransfer-Encoding: chunked\r\n\r\n";
    }
    // Chunks of one byte, each behind 60 KB of chunk extensions: a head of 6 KB has grown the read
    // buffer enough to hold such a line.
    static system_test::Flood ChunkExtensions(const std::string& element) {
        return {ChunkedHead(element, 6000), "1;" + std::string(60000, 'e') + "\r\nA\r\n"};
    }

    // `tries` GETs of the switch, 0.5 s apart, each answered when a 200 comes within `limit`.
    static system_test::FirstTries Gets(std::size_t tries, std::chrono::milliseconds limit) {
        return system_test::TryRequests("GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", tries,
                                        500ms, limit);
    }

    static inline std::vector<std::string> addresses;
};

// Past the total, with every other address holding one connection or a few, ::1 holds the most as
// soon as the legitimate client has an event stream beside its request; yet that request, just
// read, has waited least of all, and the longest waits over every address go first.
TEST_F(RestBoundAttacks, AtTheTotalALocalClientWithStreamsKeepsItsRequest) {
    ASSERT_EQ(system_test::TryGets("/RollingAbility", 1, 0ms).answered, 1U) << "before the attack";
    struct Spread {
        const char* what;
        std::size_t sources;
        std::size_t perSource;
        std::size_t streams;  // of the legitimate client
    };
    for (const Spread& spread : {Spread{"4,200 addresses x 1 idle, the client with one stream", kAddresses, 1, 1},
                                 Spread{"300 addresses x 14 idle, the client with 16 streams", 300, 14, 16}}) {
        std::vector<std::unique_ptr<test_common::SseReader>> streams;
        for (std::size_t i = 0; i < spread.streams; ++i) {
            streams.push_back(std::make_unique<test_common::SseReader>(kRestPort, "/RollingAbility/switchControls"));
            ASSERT_TRUE(streams.back()->WaitSubscribed()) << spread.what << ": stream " << i;
        }
        HeldConnections held(
            std::vector<std::string>(addresses.begin(), addresses.begin() + static_cast<long>(spread.sources)),
            spread.sources * spread.perSource, Holding::kNothing, true);
        std::this_thread::sleep_for(2s);  // at the total
        ExpectFirstTries(spread.what, system_test::TryGets("/RollingAbility", kTries, 500ms),
                         spread.sources * spread.perSource, held);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            EXPECT_FALSE(streams[i]->WaitForEnd(0ms)) << spread.what << ": stream " << i << " was not kept";
        }
    }
}

// 1,100 connections of ::1, past its bound of 1,024, POSTing to the switch: five pipelined POSTs
// each, whose next request is in hand whole and so does not wait on the peer; one POST after
// another, each as the last is answered, which keeps the eight workers' queue full. A handler
// queued behind its own peer's flood waits like any other request of ::1, in the order of its wait.
TEST_F(RestBoundAttacks, PostFloodsOfTheLocalAddressLeaveRoomForANewcomer) {
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    const auto post = [&](const char* connection) { return Post(element, connection); };
    ASSERT_EQ(system_test::Exchange("::1", post("Connection: close\r\n")).rfind("HTTP/1.1 200", 0), 0U);
    std::string pipelined;
    for (int i = 0; i < 5; ++i) pipelined += post("");  // the fifth answer closes the connection
    struct Flood {
        const char* what;
        Holding holding;
        std::string request;
    };
    for (const Flood& flood : {Flood{"1,100 from ::1, five pipelined POSTs each", Holding::kRequest, pipelined},
                               Flood{"1,100 from ::1, a POST after each answer", Holding::kEveryAnswer, post("")}}) {
        HeldConnections held({"::1"}, 1100, flood.holding, true, flood.request);
        std::this_thread::sleep_for(2s);  // at the bound, the workers' queue full
        ExpectFirstTries(flood.what, system_test::TryGets("/RollingAbility", kTries, 500ms), 1100, held);
    }
}

// Past the total (4,200 addresses with one idle connection each), floods of ::1 keep the pollers
// and the workers behind, one more at each step: connections each sending its next GET as its
// answer comes; others doing so with POSTs; others with five pipelined POSTs each, and 16 event
// streams left unread. ::1 is above its share, and the legitimate client's request is read by a
// poller that is behind: it has come whole, and is not taken for room.
TEST_F(RestBoundAttacks, AtTheTotalLocalFloodsLeaveALocalRequestInHand) {
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    HeldConnections idle(addresses, kAddresses, Holding::kNothing, true);
    HeldConnections gets({"::1"}, kGetFlood, Holding::kEveryAnswer, true,
                         "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(2s);  // at the total, the pollers behind
    ExpectFirstTries("4,200 addresses x 1 idle, a GET flood from ::1", Gets(kFloodTries, kFloodLimit), kAddresses,
                     idle);
    HeldConnections posts({"::1"}, kPostFlood, Holding::kEveryAnswer, true, Post(element, ""));
    std::this_thread::sleep_for(2s);
    ExpectFirstTries("the same and a POST flood from ::1", Gets(kFloodTries, kFloodLimit), kAddresses, idle);
    std::string pipelined;
    for (int i = 0; i < 5; ++i) pipelined += Post(element, "");
    HeldConnections queued({"::1"}, kPipelined, Holding::kRequest, true, pipelined);
    std::vector<int> unread;
    for (int i = 0; i < 16; ++i) {
        const int fd = system_test::ConnectRest("::1", false);
        ASSERT_GE(fd, 0);
        const std::string subscribe =
            "GET /RollingAbility/switchControls HTTP/1.1\r\nHost: x\r\nAccept: text/event-stream\r\n\r\n";
        ::send(fd, subscribe.data(), subscribe.size(), MSG_NOSIGNAL);
        unread.push_back(fd);
    }
    std::this_thread::sleep_for(2s);
    ExpectFirstTries("the same, pipelined POSTs and 16 unread streams from ::1", Gets(kFloodTries, kFloodLimit),
                     kAddresses, idle);
    HeldConnections chunked({"::1"}, kChunkedFlood, {ChunkExtensions(element)});
    std::this_thread::sleep_for(1s);
    ExpectFirstTries("the same and chunk lines of 60 KB extensions from ::1", Gets(kFloodTries, kFloodLimit),
                     kChunkedFlood, chunked);
    for (const int fd : unread) ::close(fd);
}

// Chunked bodies sent as fast as the socket takes them, every chunk of one byte behind a line of
// 60 KB of extensions: what such a body costs to read counts against its bounds, and a read step
// takes a bounded share of its poller. At the bound of ::1 (its idle connections opened anew
// every 1.5 s, so that the flood's request is the longest wait) the core's look at the flood's
// connection, for room, does not wait on its reading either.
TEST_F(RestBoundAttacks, ChunkLineFloodsLeaveRoomForANewcomer) {
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    HeldConnections chunked({"::1"}, kChunkedFlood, {ChunkExtensions(element)});
    std::this_thread::sleep_for(1s);
    ExpectFirstTries("chunk lines of 60 KB extensions from ::1",
                     system_test::TryGets("/RollingAbility", kFloodTries, 500ms), kChunkedFlood, chunked);
    HeldConnections idle({"::1"}, 1100, Holding::kNothing, true, {}, 1500ms);
    std::this_thread::sleep_for(2s);  // at the bound
    ExpectFirstTries("the same beside 1,100 idle from ::1 opened anew every 1.5 s",
                     system_test::TryGets("/RollingAbility", kFloodTries, 500ms), kChunkedFlood, chunked);
}

// Connections of ::1 that send as fast as the socket takes in each phase of a request, the next
// phase at each reopening: head lines without end, bodies of the largest length, chunk lines,
// trailer lines without end, pipelined GETs.
TEST_F(RestBoundAttacks, FastSendersInEveryPhaseLeaveRoomForANewcomer) {
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    const std::string line(100, 'x');
    HeldConnections fast({"::1"}, kFastSenders,
                         {{"GET /RollingAbility HTTP/1.1\r\nHost: x\r\n", "X-Line: " + line + "\r\n"},
                          {"", Post(element, "", 64 * 1024)},
                          {ChunkedHead(element), "1;" + std::string(2000, 'e') + "\r\nA\r\n"},
                          {ChunkedHead(element) + "1\r\nA\r\n0\r\n", "X-Trailer: " + line + "\r\n"},
                          {"", "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n\r\n"}});
    std::this_thread::sleep_for(1s);
    ExpectFirstTries("fast senders from ::1 in every phase in turn",
                     system_test::TryGets("/RollingAbility", kFloodTries, 500ms), kFastSenders, fast);
}

}  // namespace

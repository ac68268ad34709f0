// The shared budget of requests, against the real process: bodies announced and never sent hold it,
// from another address or from the local one, opened again 20 ms after the server ends each; a
// local client's small POST, which fits its connection's own part, is answered, and so is one that
// needs the budget, which has it from a connection that waits with some. Then POSTs of 64 KB from
// ::1, kept alive, faster than the workers answer them: the requests queued for a worker are the
// gateway's, and a local POST of a few kilobytes has its room beside them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "network_namespace.h"
#include "rest_attackers.h"

namespace {

using namespace std::chrono_literals;
using system_test::HeldConnections;

// The attack's connections, and the bodies they announce in turn.
constexpr std::size_t kHolders = 600;
constexpr std::size_t kAnnounced[] = {64 * 1024, 1024, 16, 1};
// Of the legitimate client: 60 tries, at least 59 answered.
constexpr std::size_t kTries = 60;
// The kept-alive connections of POSTs of 64 KB (each opened again 0.1 s after the server ends it),
// and the legitimate client's tries beside them, all answered: each waits its turn behind the
// flood's requests queued for a worker, which a sanitized build on two loaded cores takes 1 to 8 s
// to work through (bench/rest_attack.py measures the release build's 60 first tries within 1 s).
constexpr std::size_t kFlood = 500;
constexpr std::size_t kFloodTries = 10;
constexpr auto kFloodLimit = 20s;

class RestRequestBudget : public system_test::RestAttackTest {
protected:
    void SetUp() override {
        if (!system_test::AddLoopbackAddress("2001:db8::1")) {
            GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        }
        StartGateway(TSRO_GATEWAY_PATH);
    }
};

// 600 connections, each the head of a POST whose body of 64 KB, 1 KB, 16 B or 1 B never comes (a
// quarter of each, those of 64 KB more than the budget holds), from 2001:db8::1 and then from ::1
// itself; a local client's switch POST of 24 bytes every 0.25 s, on a new connection each, is
// answered 200 within a second, and so is one of 60 KB beside them. Then 500 kept-alive connections
// from ::1, each sending a switch POST padded to 64 KB as the answer to its last comes, more than
// the workers answer: many queued at any time, whose requests the gateway holds, and the budget
// spent by them. A local switch POST whose head is 3 KB, and one whose body is 6 KB, each needing
// some of the budget, are answered 200 at the first try: the flood's requests past their fair share
// leave it, and a request queued is not taken for one.
TEST_F(RestRequestBudget, BodiesNeverSentOrLargePostsQueuedLeaveALocalPostItsRoom) {
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    std::vector<std::string> heads;
    for (const std::size_t length : kAnnounced) {
        heads.push_back("POST " + element +
                        " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
                        std::to_string(length) + "\r\n\r\n");
    }
    const std::string post = Post(element, "Connection: close\r\n");
    for (const char* source : {"2001:db8::1", "::1"}) {
        SCOPED_TRACE(source);
        HeldConnections held({source}, kHolders, heads, 20ms);
        std::this_thread::sleep_for(2s);  // the budget spent
        const std::string what = std::string("600 bodies announced and never sent from ") + source;
        system_test::ExpectFirstTries(what.c_str(), system_test::TryRequests(post, kTries, 250ms), kHolders, held);
        system_test::ExpectFirstTries(
            (what + ", a POST of 60 KB").c_str(),
            system_test::TryRequests(Post(element, "Connection: close\r\n", 60 * 1024), 4, 250ms), kHolders, held);
    }
    HeldConnections flood({"::1"}, kFlood, system_test::Holding::kInTurn, {Post(element, "", 64 * 1024)}, 100ms);
    std::this_thread::sleep_for(1s);
    const std::string padding = "Connection: close\r\nX-Pad: " + std::string(3 * 1024, 'p') + "\r\n";
    system_test::ExpectFirstTries(
        "500 kept-alive POSTs of 64 KB from ::1, POSTs with a head of 3 KB and of 6 KB in turn",
        system_test::TryRequests({Post(element, padding.c_str()), Post(element, "Connection: close\r\n", 6 * 1024)},
                                 kFloodTries, 100ms, kFloodLimit),
        kFlood, flood);
}

}  // namespace

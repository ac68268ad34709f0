// The shared budget of requests being read, against the real process: bodies announced and never
// sent hold it, from another address or from the local one, opened again 20 ms after the server
// ends each; a local client's small POST, which fits its connection's own part, is answered, and so
// is one that needs the budget, which has it from a connection that waits with some.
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
// answered 200 within a second, and so is one of 60 KB beside them.
TEST_F(RestRequestBudget, BodiesAnnouncedAndNeverSentLeaveALocalPostItsRoom) {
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
}

}  // namespace

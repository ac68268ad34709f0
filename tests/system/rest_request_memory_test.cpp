// What requests hold, against the real process: heads of a thousand empty fields from four
// addresses, then POSTs of 64 KB kept alive from the same four, and 4,096 connections from as many
// addresses each holding the worst request its bounds let (the most fields, a fat head, a body
// announced, a chunked body with its framing), all opened again as the server ends them; the
// gateway's peak memory stays within 64 MiB and a local client's GETs are answered, at the first
// try within 20 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "network_namespace.h"
#include "rest_attackers.h"
#include "tests/common/polling.h"

namespace {

using namespace std::chrono_literals;
using system_test::HeldConnections;

constexpr long kBoundKb = 64 * 1024;
constexpr std::size_t kTotal = 4096;  // the connections' total bound
constexpr std::size_t kTries = 10;    // of the legitimate client, 0.5 s apart
// What its GET may wait: refused at once and opened again at once, the attack's connections keep
// the queue of connections to accept full, some 4,000 ahead of the GET, each of which makes room
// when it is accepted. The GET's connect is taken at once; its answer waits its turn in that queue,
// which a sanitized build on two loaded cores takes 5 to 7 s to work through (bench/rest_attack.py
// measures the release build's first tries within 1 s).
constexpr auto kAnswerLimit = 20s;

class RestRequestMemory : public system_test::RestAttackTest {
protected:
    static void SetUpTestSuite() {
        std::vector<std::string> wanted = system_test::AttackAddresses(kTotal);
        wanted.insert(wanted.end(), {"2001:db8::1", "::2", "::3"});
        if (system_test::AddLoopbackAddresses(wanted)) addresses = std::move(wanted);
    }
    void SetUp() override {
        if (addresses.empty()) GTEST_SKIP() << "needs the test's own network namespace (TSRO_TEST_PRIVATE_NETWORK)";
        StartGateway(TSRO_GATEWAY_PATH);
        ASSERT_EQ(system_test::TryGets("/RollingAbility", 1, 0ms).answered, 1U) << "before the attack";
        before = sut->StatusKb("VmHWM").value_or(0);
    }

    // The gateway's peak memory within the bound: under AddressSanitizer, whose shadow and caches
    // make the process several times its size from the start, what the attack added.
    void ExpectPeakWithinBound(const char* what) {
        const auto peak = sut->StatusKb("VmHWM");
        ASSERT_TRUE(peak);
        std::printf("%s: VmHWM %ld kB before, %ld kB after\n", what, before, *peak);
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(*peak - before, kBoundKb) << what << ": VmHWM " << *peak << " kB, " << before << " kB before";
#else
        EXPECT_LT(*peak, kBoundKb) << what << ": VmHWM " << *peak << " kB";
#endif
    }

    static system_test::FirstTries Tries() {
        return system_test::TryRequests("GET /RollingAbility HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", kTries,
                                        500ms, kAnswerLimit);
    }

    static inline std::vector<std::string> addresses;
    long before = 0;
};

// A POST head of `fields` empty fields (4 KB for 1,000) announcing a body of `body` bytes.
std::string EmptyFields(std::size_t fields, std::size_t body) {
    std::string head = "POST /CarBody HTTP/1.1\r\nContent-Length: " + std::to_string(body) + "\r\n";
    for (std::size_t i = 0; i < fields; ++i) head += "a:\r\n";
    return head + "\r\n";
}

// 1,000 connections from each of ::1, 2001:db8::1, ::2 and ::3, each the head of a POST of 4 KB
// made of 1,000 empty fields, announcing a body of 10 bytes that never comes: past the fields'
// bound, each is refused as it ends and opened again. Then 1,000 kept-alive connections from each
// of them, each sending POSTs of 64 KB one after another, the next 1.5 s after the last's
// answer, answered 200 (the switch), 404 (no such path) and 405 (a resource that takes none) in
// turn, each opened again 0.1 s after the server ends it: each request, queued for a worker,
// answered and kept alive for the next, is counted until it is freed, and nothing of it is kept
// while its connection waits for the next.
TEST_F(RestRequestMemory, HeadsOfAThousandFieldsThenKeptAlivePostsOf64KbFromFourAddresses) {
    const std::vector<std::string> four = {"::1", "2001:db8::1", "::2", "::3"};
    {
        HeldConnections held(four, 4000, {EmptyFields(1000, 10)}, 0ms);
        std::this_thread::sleep_for(2s);
        system_test::ExpectFirstTries("1,000 heads of 1,000 fields from each of four addresses", Tries(), 4000, held);
    }
    ExpectPeakWithinBound("heads of 1,000 fields");
    const std::string element = Element();
    ASSERT_FALSE(element.empty());
    constexpr std::size_t kLarge = 64 * 1024;
    HeldConnections held(
        four, 4000, system_test::Holding::kInTurn,
        {Post(element, "", kLarge), Post("/Nothing", "", kLarge), Post("/RollingAbility/switchControls", "", kLarge)},
        100ms, 1500ms);
    // Half as many answers as connections, however long a loaded machine takes over them: each kept
    // for its wait what it was answered, uncounted, that would be 128 MB.
    EXPECT_TRUE(test_common::Eventually([&] { return held.Answered() >= 2000; }, 60s))
        << held.Answered() << " of the POSTs answered";
    std::printf("kept-alive POSTs of 64 KB: %zu answered, %zu connections opened\n", held.Answered(), held.Opened());
    ExpectPeakWithinBound("kept-alive POSTs of 64 KB");
}

// 4,096 connections, one from each of as many addresses, each the worst of a kind its bounds let it
// hold while it waits for more: its own part filled by 40 fields, the most fields with a body
// announced, a head of 60 KB not ended, a body of 64 KB announced, a chunked body of 40 KB behind a
// chunk line not ended; and, on three in eight, a head of a thousand fields not ended, which held
// the most before they were bounded.
TEST_F(RestRequestMemory, TheWorstRequestsTheBoundsLetOnEveryConnection) {
    const std::string element = Element();
    std::string fields = "POST " + element + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1024\r\n";
    for (int i = 0; i < 98; ++i) fields += "X-Field-" + std::to_string(i) + ": " + std::string(8, 'v') + "\r\n";
    fields += "\r\n";
    std::string fat = "POST " + element + " HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 60; ++i) fat += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'p') + "\r\n";
    std::string chunked = "POST " + element + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 40; ++i) chunked += "400\r\n" + std::string(1024, 'd') + "\r\n";
    chunked += "1;" + std::string(3000, 'e');
    const std::string large = "POST " + element + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n";
    const std::vector<std::string> sources(addresses.begin(), addresses.begin() + kTotal);
    const std::string thousand = EmptyFields(1000, 10).substr(0, 4000);
    HeldConnections held(sources, kTotal,
                         {EmptyFields(40, 16), thousand, fields, thousand, fat, large, thousand, chunked}, 0ms);
    std::this_thread::sleep_for(3s);
    system_test::ExpectFirstTries("4,096 of the worst requests the bounds let, from 4,096 addresses", Tries(), kTotal,
                                  held);
    ExpectPeakWithinBound("the worst requests the bounds let");
}

}  // namespace

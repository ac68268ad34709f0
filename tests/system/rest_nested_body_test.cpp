// JSON bodies nested as deep as the body limit allows, against the real process: each is answered
// as any body the server cannot take, and none is built into a document first, so the process
// does not grow by them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"
#include "tests/common/http_client.h"

namespace {

using namespace std::chrono_literals;
using system_test::GatewayProcess;

constexpr std::uint16_t kPort = 8780;
constexpr int kClients = 8;  // side by side, each body on a connection of its own, as an attacker would
constexpr int kBodies = 300;

// Sends `body` kBodies times, to the paths in turn; what `expected` (when given) does not accept,
// one line each.
std::vector<std::string> PostFromClients(const std::vector<std::string>& paths, const std::string& body,
                                         const std::function<bool(const httplib::Response&)>& expected) {
    std::mutex mutex;
    std::vector<std::string> wrong;  // guarded by mutex
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = c; i < kBodies; i += kClients) {
                const std::string& path = paths[static_cast<std::size_t>(i) % paths.size()];
                auto client = test_common::HttpClient(kPort);
                const auto answer = client.Post(path, body, "application/json");
                if (answer && (!expected || expected(*answer))) continue;
                std::lock_guard lock(mutex);
                wrong.push_back(path + ": " +
                                (answer ? std::to_string(answer->status) + " " + answer->body.substr(0, 200)
                                        : httplib::to_string(answer.error())));
            }
        });
    }
    for (auto& client : clients) client.join();
    return wrong;
}

TEST(RestNestedBodySystemTest, DeepBodiesAreRefusedAsBeforeAndLeaveMemoryBounded) {
    system_test::SmallAsanQuarantine();
    GatewayProcess sut(TSRO_GATEWAY_PATH);
    ASSERT_TRUE(sut.WaitForLine("All TeKa services are provided", 20s));
    ASSERT_TRUE(sut.WaitForLine("TcpIp_MainFunction thread started", 10s));
    // Header id 0x00000219 is Com Rx I-PDU 86: it creates the rolling-ability switch element,
    // the one resource that takes a POST.
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
    ASSERT_TRUE(sut.WaitForLine("Added [ nGearEngaged ] object to TeKa service", 10s));
    const std::string prefix = "/RollingAbility/switchControls/";
    const std::string list = test_common::HttpGet(kPort, "/RollingAbility/switchControls");
    const auto at = list.find(prefix);
    ASSERT_NE(at, std::string::npos) << list;
    // The switch element and a resource of a bus-fed service, which refuses writes.
    const std::vector<std::string> paths = {list.substr(at, prefix.size() + 36), "/AWV/info"};
    const auto start = sut.StatusKb("VmHWM");
    ASSERT_TRUE(start);

    // First as many flat bodies of the same size: what any such body costs (the workers, their
    // buffers, the allocator's caches, with AddressSanitizer several times more) is then counted
    // apart from what the nesting adds.
    const std::string flat = R"({"pad":")" + std::string(64000 - 10, 'x') + "\"}";
    const auto flatWrong = PostFromClients(paths, flat, nullptr);
    EXPECT_TRUE(flatWrong.empty()) << flatWrong.size() << " unanswered, first " << flatWrong.front();
    const auto warm = sut.StatusKb("VmHWM");
    ASSERT_TRUE(warm);

    // 32,000 arrays: 64,000 bytes, within the 64 KiB body limit.
    const std::string deep = std::string(32000, '[') + std::string(32000, ']');
    const std::string refused = R"({"status":400,"message":"Bad Request: body is not a JSON object"})";
    const auto wrong = PostFromClients(paths, deep, [&refused](const httplib::Response& answer) {
        return answer.status == 400 && answer.body == refused;
    });
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " answered otherwise, first " << wrong.front();
    const auto after = sut.StatusKb("VmHWM");
    ASSERT_TRUE(after);
    std::printf("%d bodies of %zu bytes: VmHWM %ld kB at the start, %ld kB after flat ones, %ld kB after deep ones\n",
                kBodies, deep.size(), *start, *warm, *after);
    constexpr long kBoundKb = 64 * 1024;
    EXPECT_LT(*after - *warm, kBoundKb) << "VmHWM " << *after << " kB, " << *warm << " kB before";
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(*after - *start, kBoundKb) << "VmHWM " << *after << " kB, " << *start << " kB at the start";
#endif

    // Bodies within the depth limit are still taken (the PDU again: its values are supervised).
    ASSERT_EQ(std::system((std::string(TSRO_PDU_SEND_PATH) + " -q 0x00000219:0201020200").c_str()), 0);
    auto client = test_common::HttpClient(kPort);
    const auto taken = client.Post(paths[0], R"({"switchValue":"notActive"})", "application/json");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200) << taken->body;

    sut.Signal(SIGTERM);
    const auto status = sut.WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "no exit 10 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    EXPECT_TRUE(sut.SanitizerReports().empty()) << sut.SanitizerReports().front();
}

}  // namespace

// Bad REST requests against the real process: each is answered with a 4xx and changes nothing; a
// client that sends half a request neither blocks other clients nor keeps its connection for ever.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "bad_input_common.h"
#include "tests/common/temp_folder.h"

namespace {

using namespace bad_input;

const std::string kBase = "http://[::1]:8780";

std::string Run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
    return out;
}

// The folder of this run's request and answer files: runs side by side (ctest -j) must not share
// them.
const test_common::TempFolder& Files() {
    static const test_common::TempFolder folder("tsro-bad-rest");
    return folder;
}

// The status code ("000" when no answer), then a space, then the body.
std::string Curl(const std::string& args) {
    const std::string body = Files().Path("body");
    return Run("rm -f " + body + "; curl -s -g --path-as-is -m 5 -w '%{http_code} ' -o " + body + " " + args +
               "; cat " + body + " 2>/dev/null");
}
std::string Status(const std::string& answer) { return answer.substr(0, 3); }

std::string WriteFile(const std::string& name, const std::string& content) { return Files().Write(name, content); }

int Connect() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in6 to = rk::com::transport::make_address("::1", 8780);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class BadRestInput : public GatewaySuite {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_THROW(Files()) << "no folder for the request files";
        StartGateway();
        if (!sut) return;
        ASSERT_TRUE(sut->WaitForLine("All TeKa services are provided", 20s));
        // Header id 0x00000219 is Com Rx I-PDU 86: it creates the rolling-ability switch element.
        Bytes datagram;
        tsro::tools::AppendPdu(datagram, 0x00000219, {0x02, 0x01, 0x02, 0x02, 0x00});
        ASSERT_TRUE(SendTunnel(datagram));
        ASSERT_TRUE(sut->WaitForLine("Added [ nGearEngaged ] object to TeKa service", 10s));
        const std::string list = Curl("'" + kBase + "/RollingAbility/switchControls'");
        const std::string prefix = "/RollingAbility/switchControls/";
        const auto at = list.find(prefix);
        ASSERT_NE(at, std::string::npos) << list;
        element = list.substr(at, prefix.size() + 36);
        ASSERT_EQ(Status(Post(element, R"({"switchValue":"notActive"})")), "200");
        // PDU 86 is supervised, and a slow run of the suite outlasts its timeout, which would take
        // the element's bus values away between a test's SetUp and TearDown: it is sent again,
        // unchanged, every second from its own socket.
        keepAlive = std::make_unique<std::jthread>([datagram](const std::stop_token& stop) {
            rk::com::transport::Udp_socket socket;
            if (!socket.open("::1", 0)) return;
            while (!stop.stop_requested()) {
                socket.send_to(datagram, rk::com::transport::make_address("::1", kTunnelPort));
                for (int i = 0; i < 10 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(100ms);
            }
        });
    }
    static void TearDownTestSuite() {
        keepAlive.reset();
        StopGateway();
    }
    void SetUp() override {
        if (!sut || element.empty()) GTEST_SKIP() << "gateway not started";
        before = Curl("'" + kBase + element + "'");
        ASSERT_EQ(Status(before), "200") << before;
    }
    void TearDown() override {
        EXPECT_TRUE(Alive()) << "the gateway ended";
        if (!element.empty()) {
            EXPECT_EQ(Curl("'" + kBase + element + "'"), before) << "the element changed";
        }
    }

    static std::string Post(const std::string& path, const std::string& body) {
        return Curl("-X POST -H 'Content-Type: application/json' --data-binary @" + WriteFile("post", body) + " '" +
                    kBase + path + "'");
    }

    static inline std::string element;
    static inline std::unique_ptr<std::jthread> keepAlive;
    std::string before;
};

struct Case {
    const char* name;
    std::string answer;
    const char* status;
    const char* text;  // part of the error body, or empty
};

TEST_F(BadRestInput, InvalidBodiesAndUnknownPropertiesAreRefused) {
    const std::vector<Case> cases = {
        {"JSON cut short", Post(element, R"({"switchValue":)"), "400", "Bad Request: body is not a JSON object"},
        {"not JSON", Post(element, "switchValue=active"), "400", "Bad Request: body is not a JSON object"},
        {"a JSON array", Post(element, R"(["active"])"), "400", "Bad Request: body is not a JSON object"},
        {"empty body", Post(element, ""), "400", "Bad Request: body is not a JSON object"},
        {"deeply nested", Post(element, std::string(5000, '[') + std::string(5000, ']')), "400", ""},
        {"unknown property first", Post(element, R"({"bogus":"active","switchValue":"active"})"), "409",
         "Conflict: not allowed parameter(s) included"},
        {"only an unknown property", Post(element, R"({"bogus":"active"})"), "409",
         "Conflict: required parameter(s) missing"},
        {"a number for a string", Post(element, R"({"switchValue":5})"), "400", "Bad Message"},
        {"a value not allowed", Post(element, R"({"switchValue":"on"})"), "400",
         "Bad Request: value not in allowed range"},
        {"a NUL inside the value", Post(element, "{\"switchValue\":\"active\\u0000x\"}"), "400",
         "Bad Request: value not in allowed range"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Status(c.answer), c.status) << c.name << ": " << c.answer;
        EXPECT_NE(c.answer.find(c.text), std::string::npos) << c.name << ": " << c.answer;
    }
}

// The services that follow the bus take no write: POST, PUT and DELETE are refused on their
// service, resource and element paths, and what a GET shows stays as it was.
TEST_F(BadRestInput, WritesToTheReadOnlyServicesAreRefused) {
    // Com Rx I-PDUs 87 (header id 0x0000021A, 5 bytes), 88 (0x00000118, 25 bytes), 85 (0x00000218,
    // 273 bytes) and 80 (0x00000213, 4 bytes); 86 as the suite sent it. Their supervision is 20 s,
    // which a slow run of this test can pass: they are sent again, unchanged, before each path.
    Bytes datagram;
    tsro::tools::AppendPdu(datagram, 0x00000219, {0x02, 0x01, 0x02, 0x02, 0x00});
    tsro::tools::AppendPdu(datagram, 0x0000021A, Bytes(5, 1));
    tsro::tools::AppendPdu(datagram, 0x00000118, Bytes(25, 'A'));
    tsro::tools::AppendPdu(datagram, 0x00000218, Bytes(273, 0));
    tsro::tools::AppendPdu(datagram, 0x00000213, Bytes(4, 1));
    ASSERT_TRUE(SendTunnel(datagram));
    for (const char* label : {"ImmobilizerHint", "RouteBasedRangeStatus", "Clamp75_X"}) {
        ASSERT_TRUE(sut->WaitForLine(std::string("Added [ ") + label + " ] object to TeKa service", 10s)) << label;
    }
    std::vector<std::string> paths = {"/LaneAssist",   "/LaneAssist/notifications",
                                      "/AWV",          "/AWV/info",
                                      "/CarBody",      "/CarBody/doors",
                                      "/ClampControl", "/ClampControl/specialStates",
                                      "/Immobilizer",  "/Immobilizer/notifications",
                                      "/DrivingRange", "/DrivingRange/status"};
    for (const std::string resource :
         {"/Immobilizer/info", "/DrivingRange/ranges", "/ClampControl/clamps", "/ClampControl/specialStates"}) {
        const std::string list = Curl("'" + kBase + resource + "'");
        const auto at = list.find(resource + "/");
        ASSERT_NE(at, std::string::npos) << list;
        paths.push_back(list.substr(at, resource.size() + 1 + 36));
    }
    const std::string body = WriteFile("write", R"({"value":1,"isLocked":false,"type":"x"})");
    for (const auto& path : paths) {
        ASSERT_TRUE(SendTunnel(datagram));
        const std::string shown = Curl("'" + kBase + path + "'");
        ASSERT_EQ(Status(shown), "200") << path;
        for (const char* method : {"POST", "PUT", "DELETE"}) {
            const std::string answer =
                Curl(std::string("-X ") + method + " -H 'Content-Type: application/json' --data-binary @" + body +
                     " '" + kBase + path + "'");
            EXPECT_EQ(Status(answer), "405") << method << " " << path << ": " << answer;
        }
        EXPECT_EQ(Curl("'" + kBase + path + "'"), shown) << path;
    }
}

TEST_F(BadRestInput, UnknownPathsAreNotFound) {
    const std::vector<std::string> paths = {
        "/Nope",
        "/RollingAbility/nope",
        "/RollingAbility/switchControls/00000000-0000-0000-0000-000000000000",
        "/RollingAbility/switchControls/not-a-uuid",
        element + "/deeper",
        "/RollingAbility/../AuthenticTime",
        "/RollingAbility//switchControls",
        "/%00",
        "/" + std::string(600, 'a'),
    };
    for (const auto& path : paths) {
        const std::string got = Status(Curl("'" + kBase + path + "'"));
        EXPECT_TRUE(got == "404" || got == "400" || got == "414") << path.substr(0, 80) << " answered " << got;
        EXPECT_EQ(Status(Post(path, R"({"switchValue":"active"})")).front(), '4') << "POST " << path.substr(0, 80);
    }
}

TEST_F(BadRestInput, OversizedHeaderAndBodyAreRefused) {
    const std::string body = R"({"switchValue":"active","pad":")" + std::string(100 * 1024, 'x') + "\"}";
    const std::string bigBody = Post(element, body);
    EXPECT_EQ(Status(bigBody), "413") << bigBody.substr(0, 200);
    const std::string chunked = Curl(
        "-X POST -H 'Content-Type: application/json' -H 'Transfer-Encoding: chunked' "
        "--data-binary @" +
        WriteFile("chunked", body) + " '" + kBase + element + "'");
    EXPECT_EQ(Status(chunked), "413") << chunked.substr(0, 200);
    // A chunked body within the limit is still taken.
    const std::string small = Curl(
        "-X POST -H 'Content-Type: application/json' -H 'Transfer-Encoding: chunked' "
        "--data-binary @" +
        WriteFile("small", R"({"switchValue":"on"})") + " '" + kBase + element + "'");
    EXPECT_NE(small.find("Bad Request: value not in allowed range"), std::string::npos) << small;

    const std::string header = WriteFile("header", "X-Pad: " + std::string(100 * 1024, 'x') + "\n");
    const std::string bigHeader = Curl("-H @" + header + " '" + kBase + "/RollingAbility'");
    EXPECT_EQ(Status(bigHeader).front(), '4') << bigHeader.substr(0, 200);
    const std::string headers = WriteFile("headers", [] {
        std::string many;
        for (int i = 0; i < 2000; ++i) many += "X-H" + std::to_string(i) + ": v\n";
        return many;
    }());
    // 2000 short headers (24 kB) are within what a request may carry: served or refused, the
    // connection is answered.
    const std::string manyHeaders = Curl("-H @" + headers + " '" + kBase + "/RollingAbility'");
    EXPECT_NE(Status(manyHeaders), "000") << manyHeaders.substr(0, 200);

    const std::string longUri = Curl("'" + kBase + "/RollingAbility?" + std::string(20000, 'q') + "'");
    EXPECT_EQ(Status(longUri).front(), '4') << longUri.substr(0, 200);

    EXPECT_EQ(Status(Curl("'" + kBase + "/RollingAbility'")), "200");
}

// A client that keeps sending header lines, each within the per-line limit, must not grow the
// process: the listener cuts the head off at its total limit and closes the connection.
TEST_F(BadRestInput, AnEndlessHeaderBlockIsCutOff) {
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    const timeval limit{10, 0};  // a server that stops reading ends the loop too
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const std::string start = "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(start.size()));
    const std::string line = "X-Pad: " + std::string(8000, 'x') + "\r\n";
    std::size_t sent = 0;
    int error = 0;
    while (sent < 64u * 1024u * 1024u) {
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            error = errno;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // What the socket buffers hold on both sides comes on top of what the server read.
    EXPECT_LT(sent, 16u * 1024u * 1024u) << "the server took " << sent << " bytes of headers";
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);
    EXPECT_EQ(Status(Curl("'" + kBase + "/RollingAbility'")), "200");
}

TEST_F(BadRestInput, SlowClientsDoNotBlockOthersAndAreLetGo) {
    // More half-sent requests than the listener has workers for plain requests.
    std::vector<int> slow;
    for (int i = 0; i < 12; ++i) {
        const int fd = Connect();
        ASSERT_GE(fd, 0);
        const std::string half = i % 2 == 0 ? "GET /RollingAbility HTTP/1.1\r\nHost: x\r\n"
                                            : "POST " + element +
                                                  " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                                  "Content-Length: 100\r\n\r\n{\"switchValue\":";
        ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        slow.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string answer = Curl("'" + kBase + "/RollingAbility'");
    EXPECT_EQ(Status(answer), "200") << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "a GET waited behind the slow clients";

    // The server's read time-out ends them: each sees its connection closed (maybe after an error
    // status) well within 15 s.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    int closed = 0;
    for (const int fd : slow) {
        char buffer[4096];
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
                ++closed;
                break;
            }
        }
        ::close(fd);
    }
    EXPECT_EQ(closed, 12) << "slow connections were kept open";
}

}  // namespace

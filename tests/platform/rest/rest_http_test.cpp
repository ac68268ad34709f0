// The resource library served over HTTP/1.1 on ::1: GET, POST through the callbacks, Server-Sent
// Events, configuration files, the shared listener and bad input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "ara/log/testing.h"
#include "rest_test_support.h"

namespace {

using namespace rest_test;
namespace ogm = ara::rest::ogm;
using Json = nlohmann::ordered_json;

// A connection to [::1]:port; -1 when it cannot be made.
int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class RestHttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = dir.Write("svc_conf.json", reserved.ConfigText());
        server = std::make_shared<teka::Server>("svc", config);
        service = ara::rest::MakeSharedPointer<Svc>();
        items = ara::rest::MakeSharedPointer<Items>();
        service->Add(items);
        server->Add(service);
        service->AddVersion("0.2.2");
        server->Start(false);
        ASSERT_TRUE(server->IsStarted());
        port = server->GetPort();
        ASSERT_NE(port, 0);
        sut = Item::Make("SwitchControlObject");
        sut->SetFieldValue<ogm::String>("switchValue", "notInUse", false);
        items->Add(sut);
    }
    void TearDown() override { server->Stop(true); }

    std::string ElementPath() const { return std::string(sut->GetUri().GetPath()); }

    httplib::Result Post(const std::string& path, const std::string& body) {
        auto client = HttpClient(port);
        return client.Post(path.c_str(), body, "application/json");
    }

    TempFolder dir{"tsro-rest"};
    ReservedPort reserved;
    std::string config;
    std::shared_ptr<teka::Server> server;
    std::shared_ptr<Svc> service;
    std::shared_ptr<Items> items;
    std::shared_ptr<Item> sut;
    std::uint16_t port = 0;
};

TEST_F(RestHttpTest, GetServiceResourceAndElementAsJson) {
    auto client = HttpClient(port);
    auto element = client.Get(ElementPath().c_str());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->status, 200);
    EXPECT_EQ(element->get_header_value("Content-Type"), "application/json");
    const Json e = Json::parse(element->body);
    EXPECT_EQ(e["id"], sut->GetUuid().ToString());
    EXPECT_EQ(e["uri"], ElementPath());
    EXPECT_EQ(e["name"], "SwitchControlObject");
    EXPECT_EQ(e["switchValue"], "notInUse");

    auto resource = client.Get("/Svc/items");
    ASSERT_TRUE(resource);
    const Json r = Json::parse(resource->body);
    EXPECT_EQ(r["name"], "items");
    EXPECT_EQ(r["id"], ara::rest::Uuid::MakeV5("/Svc/items").ToString());
    ASSERT_EQ(r["elements"].size(), 1U);
    EXPECT_EQ(r["elements"][0]["id"], sut->GetUuid().ToString());

    auto svc = client.Get("/Svc/");
    ASSERT_TRUE(svc);
    const Json s = Json::parse(svc->body);
    EXPECT_EQ(s["id"], "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(s["description"], "This specification describes the Svc service");
    EXPECT_EQ(s["versions"], Json::array({"0.2.2"}));
    EXPECT_EQ(s["resources"][0]["uri"], "/Svc/items");
}

TEST_F(RestHttpTest, StagedChangesAreServedOnlyAfterCommit) {
    auto client = HttpClient(port);
    auto transaction = sut->BeginTransaction(false);
    sut->SetFieldValue<ogm::Int>("level", 3, true);
    EXPECT_FALSE(Json::parse(client.Get(ElementPath().c_str())->body).contains("level"));
    transaction->Commit();
    EXPECT_EQ(Json::parse(client.Get(ElementPath().c_str())->body)["level"], 3);
    items->Remove(sut->GetUuid());
    EXPECT_EQ(client.Get(ElementPath().c_str())->status, 404);
}

TEST_F(RestHttpTest, PreGetCallbackDecides) {
    auto client = HttpClient(port);
    items->SetPreGetCallback([](std::shared_ptr<teka::BaseXObject>, teka::ServerReply& reply) {
        reply.SendError("Locked", 423);
        return false;
    });
    auto refused = client.Get("/Svc/items");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 423);
    EXPECT_EQ(Json::parse(refused->body)["message"], "Locked");
    items->SetPreGetCallback([](std::shared_ptr<teka::BaseXObject>, teka::ServerReply&) { return false; });
    EXPECT_EQ(client.Get("/Svc/items")->status, 403);
}

TEST_F(RestHttpTest, UnknownPathsAndMethodsAre4xx) {
    auto client = HttpClient(port);
    const std::string other = "/Svc/items/" + ara::rest::Uuid::MakeV4().ToString();
    for (const std::string& path :
         {std::string("/"), std::string("/Nope"), std::string("/Svc/nope"), other, std::string("/Svc/items/not-a-uuid"),
          ElementPath() + "/deeper", std::string("//Svc"), std::string("/Svc/../Svc"), std::string("/Svc/%00")}) {
        auto result = client.Get(path.c_str());
        ASSERT_TRUE(result) << path;
        EXPECT_EQ(result->status, 404) << path;
    }
    EXPECT_EQ(client.Delete(ElementPath().c_str())->status, 405);
    EXPECT_EQ(client.Put(ElementPath().c_str(), "{}", "application/json")->status, 405);
    EXPECT_EQ(Post("/Svc/items", R"({"switchValue":"active"})")->status, 405) << "no POST on a resource";
    EXPECT_EQ(Post("/Svc", R"({"switchValue":"active"})")->status, 405);
}

TEST_F(RestHttpTest, PostRunsPreUpdateThenPostUpdate) {
    std::vector<std::string> calls;
    std::mutex callsMutex;
    sut->SetPreUpdateCallback(
        [&](std::shared_ptr<teka::BaseXObject> element, const ogm::Object& body, teka::ServerReply&) {
            std::lock_guard lock(callsMutex);
            calls.push_back("pre:" + ogm::As<ogm::String>(body.GetField("switchValue"))->GetValue() + ":" +
                            element->GetFieldValue<ogm::String>("switchValue"));
            return true;
        });
    sut->SetPostUpdateCallback([&](std::shared_ptr<teka::BaseXObject> element) {
        std::lock_guard lock(callsMutex);
        calls.push_back("post:" + element->GetFieldValue<ogm::String>("switchValue"));
    });
    auto result = Post(ElementPath(), R"({"switchValue":"notActive","id":"ignored"})");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(Json::parse(result->body)["switchValue"], "notActive");
    EXPECT_EQ(Json::parse(result->body)["id"], sut->GetUuid().ToString()) << "identity is never written";
    EXPECT_EQ(sut->GetFieldValue<ogm::String>("switchValue"), "notActive");
    std::lock_guard lock(callsMutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"pre:notActive:notInUse", "post:notActive"}));
}

TEST_F(RestHttpTest, RejectedPostsAnswerTheirStatusAndChangeNothing) {
    std::atomic<int> postUpdates{0};
    sut->SetPostUpdateCallback([&](std::shared_ptr<teka::BaseXObject>) { ++postUpdates; });
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {R"({"id":"x"})", 409, "Conflict: required parameter(s) missing"},
        {R"({"switchValue":"active","name":"x"})", 409, "Conflict: not allowed parameter(s) included"},
        {R"({"switchValue":1})", 400, "Bad Message"},
        {R"({"switchValue":"on"})", 400, "Bad Request: value not in allowed range"},
        {R"({"switchValue":"active","level":11})", 400, "Bad Request: value not in allowed range"},
        {R"({"switchValue":"active","level":1.5})", 400, "Bad Message"},
        {R"({"switchValue":"active")", 400, "Bad Request: body is not a JSON object"},
        {R"(["switchValue"])", 400, "Bad Request: body is not a JSON object"},
        {"", 400, "Bad Request: body is not a JSON object"},
    };
    for (const auto& c : cases) {
        auto result = Post(ElementPath(), c.body);
        ASSERT_TRUE(result) << c.body;
        EXPECT_EQ(result->status, c.status) << c.body;
        EXPECT_EQ(Json::parse(result->body)["message"], c.message) << c.body;
    }
    auto big = Post(ElementPath(), R"({"switchValue":")" + std::string(70 * 1024, 'a') + "\"}");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_EQ(sut->GetFieldValue<ogm::String>("switchValue"), "notInUse");
    EXPECT_EQ(postUpdates.load(), 0);
    EXPECT_GE(teka::GetRejectedRequestCount(), cases.size() + 1);
}

// A flood of refused requests leaves a handful of warnings, as every counted warning does: the
// first and each power of two of the count.
TEST_F(RestHttpTest, RefusalsAreWarnedAtTheFirstAndAtEveryPowerOfTwo) {
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    const std::uint64_t before = teka::GetRejectedRequestCount();
    constexpr std::uint64_t kRefused = 40;
    auto client = HttpClient(port);
    for (std::uint64_t i = 0; i < kRefused; ++i) {
        auto result = client.Get("/Nope");
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 404);
    }
    ASSERT_EQ(teka::GetRejectedRequestCount(), before + kRefused);
    std::vector<std::uint64_t> warned;
    for (const auto& text : capture.Texts("TEKA")) {
        if (text.rfind("REST request refused: 404 GET /Nope count: ", 0) == 0) {
            warned.push_back(std::stoull(text.substr(text.rfind(' ') + 1)));
        }
    }
    std::vector<std::uint64_t> powers;
    for (std::uint64_t n = 1; n <= before + kRefused; n *= 2) {
        if (n > before) powers.push_back(n);
    }
    EXPECT_EQ(warned, powers) << "refusals " << before + 1 << " to " << before + kRefused;
}

TEST_F(RestHttpTest, CallbacksRefuseWithTheirOwnErrors) {
    sut->SetPreUpdateCallback(
        [](std::shared_ptr<teka::BaseXObject>, const ogm::Object& body, teka::ServerReply& reply) {
            if (body.HasField("level")) {
                reply.SendError("Conflict: not allowed parameter(s) included", 409);
                return false;
            }
            return true;
        });
    auto pre = Post(ElementPath(), R"({"switchValue":"active","level":1})");
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 409);
    // A post-update step that cannot complete the update (for example a bus write that fails)
    // refuses it: the client gets its error and the element keeps its value.
    sut->SetPostUpdateCallback([](std::shared_ptr<teka::BaseXObject>, teka::ServerReply& reply) {
        reply.SendError("Service Unavailable: signal not written", 503);
    });
    auto post = Post(ElementPath(), R"({"switchValue":"active"})");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 503);
    EXPECT_EQ(Json::parse(post->body)["message"], "Service Unavailable: signal not written");
    EXPECT_EQ(sut->GetFieldValue<ogm::String>("switchValue"), "notInUse");
    sut->SetPostUpdateCallback([](std::shared_ptr<teka::BaseXObject>) { throw std::runtime_error("boom"); });
    EXPECT_EQ(Post(ElementPath(), R"({"switchValue":"active"})")->status, 500);
    EXPECT_EQ(sut->GetFieldValue<ogm::String>("switchValue"), "notInUse");
}

TEST_F(RestHttpTest, SubscribersHearCommitsNotifyAndMembership) {
    SseReader element(port, ElementPath());
    SseReader resource(port, "/Svc/items");
    ASSERT_TRUE(element.WaitFor(": subscribed"));
    ASSERT_TRUE(resource.WaitFor(": subscribed"));

    auto transaction = sut->BeginTransaction(false);
    sut->SetFieldValue<ogm::Int>("level", 4, true);
    transaction->Commit();
    ASSERT_TRUE(element.WaitFor("\"level\":4"));
    EXPECT_NE(element.Text().find("event: update\ndata: {\"id\":\"" + sut->GetUuid().ToString()), std::string::npos);

    // Nothing is pushed for a transaction released without commit.
    {
        auto dropped = sut->BeginTransaction(false);
        sut->SetFieldValue<ogm::Int>("level", 5, true);
    }
    server->Notify(sut, 0);
    ASSERT_TRUE(element.WaitFor("event: update", 2));
    EXPECT_EQ(element.Text().find("\"level\":5"), std::string::npos);

    auto other = Item::Make("NotificationObject");
    items->Add(other);
    ASSERT_TRUE(resource.WaitFor("event: create"));
    items->Remove(other->GetUuid());
    ASSERT_TRUE(resource.WaitFor("event: delete"));
    EXPECT_NE(resource.Text().find(other->GetUuid().ToString()), std::string::npos);
    EXPECT_TRUE(resource.WaitFor("\"level\":4")) << "a resource subscriber hears its elements' changes";

    // An accepted POST is pushed once, also when its post-update step notified.
    sut->SetPostUpdateCallback([this](std::shared_ptr<teka::BaseXObject> e) { server->Notify(e, 0); });
    ASSERT_EQ(Post(ElementPath(), R"({"switchValue":"active"})")->status, 200);
    ASSERT_TRUE(element.WaitFor("\"switchValue\":\"active\""));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string text = element.Text();
    std::size_t active = 0;
    for (auto at = text.find("\"switchValue\":\"active\""); at != std::string::npos;
         at = text.find("\"switchValue\":\"active\"", at + 1)) {
        ++active;
    }
    EXPECT_EQ(active, 1U);

    // Stopping the server ends the streams.
    server->Stop(true);
    EXPECT_TRUE(element.WaitForEnd());
}

// Sends the text on a new connection and returns all that comes back until the server closes it.
std::string Exchange(std::uint16_t port, const std::string& text) {
    const int fd = ConnectTo(port);
    if (fd < 0) return {};
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // A server that refuses early closes while we still send: what it answered is read anyway.
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
}

TEST_F(RestHttpTest, MalformedHttpIsAnswered400) {
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const std::string garbage = "NOT A REQUEST\r\n\r\n";
    ASSERT_EQ(::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL), static_cast<ssize_t>(garbage.size()));
    char buffer[256] = {};
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer) - 1, 0);
    ::close(fd);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 400", 0), 0U) << buffer;
    // A body that cannot be read closes its connection, and its answer says so and nothing else of it.
    const std::string badChunk =
        Exchange(port, "POST " + ElementPath() + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    EXPECT_EQ(badChunk.rfind("HTTP/1.1 400", 0), 0U) << badChunk;
    EXPECT_NE(badChunk.find("\r\nConnection: close\r\n"), std::string::npos) << badChunk;
    EXPECT_EQ(badChunk.find("Keep-Alive"), std::string::npos) << badChunk;
    auto client = HttpClient(port);
    EXPECT_EQ(client.Get(ElementPath().c_str())->status, 200) << "still serving";
}

std::size_t CountOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

TEST_F(RestHttpTest, RequestHeadsAreBoundedInTotalNotJustPerLine) {
    auto head = [&](int padLines, const char* connection) {
        std::string text = "GET " + ElementPath() + " HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < padLines; ++i)
            text += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
        return text + "Connection: " + connection + "\r\n\r\n";
    };
    // Just under the limit, two requests pipelined on one kept-alive connection: both served.
    const std::string both = Exchange(port, head(60, "keep-alive") + head(60, "close"));
    EXPECT_EQ(CountOf(both, "HTTP/1.1 200"), 2U) << both.substr(0, 200);

    // Over it, although every line is short: refused and the connection closed.
    for (const int lines : {70, 1000}) {
        const std::string answer = Exchange(port, head(lines, "keep-alive") + head(0, "keep-alive"));
        EXPECT_EQ(answer.rfind("HTTP/1.1 431", 0), 0U) << lines << ": " << answer.substr(0, 200);
        EXPECT_EQ(CountOf(answer, "HTTP/1.1 "), 1U) << "the rest of the head was taken for a request";
    }
    EXPECT_EQ(HttpClient(port).Get(ElementPath().c_str())->status, 200) << "still serving";
}

// The answers that come on `fd`, up to `count` of them (or until it closes, or 5 s pass without a
// byte): each its status line and body.
std::vector<std::pair<std::string, std::string>> Answers(int fd, std::size_t count, std::string& rest) {
    std::vector<std::pair<std::string, std::string>> answers;
    while (answers.size() < count) {
        const auto end = rest.find("\r\n\r\n");
        const auto length = rest.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos && length < end) {
            const std::size_t body = std::stoul(rest.substr(length + 16));
            if (rest.size() >= end + 4 + body) {
                answers.emplace_back(rest.substr(0, rest.find("\r\n")), rest.substr(end + 4, body));
                rest.erase(0, end + 4 + body);
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        const ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::recv(fd, buffer, sizeof buffer, 0) : 0;
        if (n <= 0) break;
        rest.append(buffer, static_cast<std::size_t>(n));
    }
    return answers;
}

// A GET, a POST (answered on a worker) and a GET that closes, pipelined and split between two
// writes at every byte: each is answered once and in the order sent, the GET after the POST
// seeing its write. What the first write holds whole is answered before the rest is sent, so that
// the poller has read it, and the start of the next with it, before the rest comes.
TEST_F(RestHttpTest, PipelinedRequestsSplitAtEveryByteAreAnsweredInOrder) {
    const std::string path = ElementPath();
    std::string before = "notInUse";
    for (std::size_t split = 0;; ++split) {
        const std::string value = split % 2 == 0 ? "active" : "notActive";
        const std::string body = R"({"switchValue":")" + value + "\"}";
        const std::string requests[] = {"GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                        "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body,
                                        "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"};
        const std::string all = requests[0] + requests[1] + requests[2];
        if (split > all.size()) break;
        std::size_t whole = 0;
        for (std::size_t at = 0; whole < 3 && at + requests[whole].size() <= split; ++whole)
            at += requests[whole].size();
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string rest;
        ::send(fd, all.data(), split, MSG_NOSIGNAL);
        auto answers = Answers(fd, whole, rest);
        if (whole == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::send(fd, all.data() + split, all.size() - split, MSG_NOSIGNAL);
        for (auto& answer : Answers(fd, 3 - answers.size(), rest)) answers.push_back(std::move(answer));
        ::close(fd);
        ASSERT_EQ(answers.size(), 3U) << "split at " << split;
        for (const auto& [status, answer] : answers) ASSERT_EQ(status, "HTTP/1.1 200 OK") << "split at " << split;
        EXPECT_EQ(Json::parse(answers[0].second)["switchValue"], before) << "split at " << split;
        EXPECT_EQ(Json::parse(answers[1].second)["switchValue"], value) << "split at " << split;
        EXPECT_EQ(Json::parse(answers[2].second)["switchValue"], value) << "split at " << split;
        EXPECT_TRUE(rest.empty()) << "split at " << split << ": more came: " << rest.substr(0, 100);
        before = value;
    }
}

// A head or body dripped in a piece every half second, each well within the 5 s read time-out:
// a head is cut off 5 s after its first byte, a body 5 s after the end of its head, however late
// its first byte comes (4 s later here: 9 s if the body's time counted from it). The refusal is
// counted with the request's own line (the parser has taken it out of what was read).
TEST_F(RestHttpTest, AHeadOrBodyDrippedInSlowerThanTheReadTimeOutIsCutOff) {
    using namespace std::chrono_literals;
    struct Case {
        const char* what;
        std::string start;
        std::string piece;
        std::chrono::milliseconds firstPiece;
        std::chrono::seconds within;
    };
    const std::string post = "POST " + ElementPath() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
    const std::vector<Case> cases = {
        {"head", "GET " + ElementPath() + " HTTP/1.1\r\nHost: x\r\n", "X-Drip: x\r\n", 0ms, 20s},
        {"body", post + "{", " ", 0ms, 20s},
        {"body begun late", post, " ", 4000ms, 8s},
    };
    for (const auto& c : cases) {
        ara::log::testing::LogCapture capture;
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.start.data(), c.start.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.start.size()));
        const auto begin = std::chrono::steady_clock::now();
        std::string answer;
        bool closed = false;
        for (int i = 0; i < 60 && !closed; ++i) {  // 30 s at most
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) > 0 || std::chrono::steady_clock::now() < begin + c.firstPiece) {
                if ((p.revents & POLLIN) == 0) continue;
                char buffer[1024];
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n <= 0) closed = true;
                if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            ::send(fd, c.piece.data(), c.piece.size(), MSG_NOSIGNAL);
        }
        ::close(fd);
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_TRUE(closed) << c.what;
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0U) << c.what << ": " << answer.substr(0, 200);
        EXPECT_LT(took, c.within) << c.what;
        const std::string line = c.start.substr(0, c.start.find(" HTTP/"));
        EXPECT_EQ(capture.Count("REST request refused: 408 " + line + " count:", "TEKA"), 1U) << c.what;
    }
}

// Bodies of the largest length, announced and not sent, take their room from the shared budget of
// request memory as their heads end (8 MiB, about 128 of them). Past it, each next head has its
// room from the connection that has waited longest with some, which is closed unanswered: none is
// refused while others wait on their peers with the budget, and one that asked whether to send
// its body is told to. One whose body is over the limit of a request is told 413 without "100
// Continue" first. Once they are gone, the budget has all its room again: a POST of 60 KB is
// served as ever.
TEST_F(RestHttpTest, ABodyPastTheSharedBudgetTakesTheRoomOfTheOneWaitingLongest) {
    const std::string head = "POST " + ElementPath() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 65536\r\n\r\n";
    std::vector<int> fds;
    for (int i = 0; i < 160; ++i) {
        const int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
        ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    // Their ends, until none has come for a second (a loaded machine takes a while over 160 heads).
    std::size_t closed = 0;
    std::size_t answered = 0;
    std::vector<bool> ended(fds.size());
    for (auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(1);
         std::chrono::steady_clock::now() < quiet;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < fds.size(); ++i) {
            char buffer[512];
            const ssize_t n = ended[i] ? -1 : ::recv(fds[i], buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n < 0 && (ended[i] || errno == EAGAIN)) continue;
            ended[i] = true;
            quiet = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            if (n > 0) {
                ++answered;
            } else {
                ++closed;
            }
        }
    }
    EXPECT_EQ(answered, 0U) << "a head refused while others waited with the budget";
    EXPECT_GE(closed, 20U) << "heads past the budget took the room of those waiting longest";
    EXPECT_LE(closed, 40U) << "about 128 of the 160 bodies fit the budget";
    const std::string asking = "POST " + ElementPath() + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n";
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    const std::string fits = asking + "Content-Length: 65536\r\n\r\n";
    ::send(fd, fits.data(), fits.size(), MSG_NOSIGNAL);
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char buffer[512] = {};
    EXPECT_GT(::recv(fd, buffer, sizeof buffer - 1, 0), 0);
    EXPECT_EQ(std::string(buffer).rfind("HTTP/1.1 100 Continue", 0), 0U) << buffer;
    ::close(fd);
    const std::string told = Exchange(port, asking + "Content-Length: 65537\r\n\r\n");
    EXPECT_EQ(told.rfind("HTTP/1.1 413", 0), 0U) << told.substr(0, 200);
    for (const int held : fds) ::close(held);

    const std::string padded = R"({"switchValue":"active")" + std::string(60 * 1024, ' ') + "}";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto result = Post(ElementPath(), padded);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

// Full lines (stamp, ids, level, text) that contain `fragment`.
std::size_t CapturedLinesWith(const ara::log::testing::LogCapture& capture, const std::string& fragment) {
    std::size_t count = 0;
    for (const auto& line : capture.Lines()) count += line.find(fragment) != std::string::npos ? 1U : 0U;
    return count;
}

// A missing file is the documented default, said at info; a file that is there is used as it
// stands: unknown members are named in a warning and ignored.
TEST(RestConfigTest, AMissingFileGivesTheDefaultsAndUnknownMembersAreNamed) {
    TempFolder dir{"tsro-rest"};
    ara::log::testing::LogCapture capture;
    const std::string missing = dir.Path("missing_conf.json");
    teka::Server defaults("svc", missing);
    EXPECT_EQ(defaults.GetAddress(), "::1");
    EXPECT_EQ(defaults.GetPort(), 8780);
    EXPECT_EQ(CapturedLinesWith(
                  capture, "TEKA info REST configuration file not found: " + missing + " using address ::1 port 8780"),
              1U);

    const std::string typo = dir.Write("typo.json", R"({"port": 8791, "adress": "::2", "note\n": 1})");
    teka::Server configured("svc", typo);
    EXPECT_EQ(configured.GetAddress(), "::1");
    EXPECT_EQ(configured.GetPort(), 8791);
    // The names as JSON: a member's name cannot break the line.
    EXPECT_EQ(CapturedLinesWith(capture, "TEKA warn REST configuration file " + typo +
                                             R"( has unknown members, ignored: "adress" "note\n")"),
              1U);

    teka::Server good("svc", dir.Write("good.json", R"({"address": "127.0.0.1", "port": 8792})"));
    EXPECT_EQ(good.GetAddress(), "127.0.0.1");
    EXPECT_EQ(good.GetPort(), 8792);
    EXPECT_EQ(CapturedLinesWith(capture, " warn ") + CapturedLinesWith(capture, " error "), 1U)
        << "only the unknown members";
}

// A file that is there but cannot be used fails the server, after one error line that names the
// file and what is wrong with it.
TEST(RestConfigTest, AFileThatCannotBeUsedFailsTheServerNamingTheFileAndWhy) {
    TempFolder dir{"tsro-rest"};
    const struct {
        const char* name;
        std::string content;
        const char* problem;
    } cases[] = {
        {"syntax", "{\"address\": \"::1\",\n \"port\": }", "is not JSON: parse error at line 2, column 10: "},
        {"array", "[]", "is not a JSON object"},
        {"port_high", R"({"port": 99999})", "port 99999 is not a whole number from 1 to 65535"},
        {"port_zero", R"({"port": 0})", "port 0 is not a whole number from 1 to 65535"},
        {"port_negative", R"({"port": -1})", "port -1 is not a whole number from 1 to 65535"},
        {"port_text", R"({"port": "abc"})", R"(port "abc" is not a whole number from 1 to 65535)"},
        {"port_fraction", R"({"port": 8790.5})", "port 8790.5 is not a whole number from 1 to 65535"},
        {"address_name", R"({"address": "gateway.example"})",
         R"(address "gateway.example" is not a numeric IP address)"},
        {"address_number", R"({"address": 1})", "address 1 is not a numeric IP address"},
        // Each binds, but no client can connect to it.
        {"multicast", R"({"address": "224.0.0.1"})",
         R"(address "224.0.0.1" is a multicast address, which no client can connect to)"},
        {"multicast_v6", R"({"address": "ff02::1"})",
         R"(address "ff02::1" is a multicast address, which no client can connect to)"},
        {"broadcast", R"({"address": "255.255.255.255"})",
         R"(address "255.255.255.255" is a broadcast address, which no client can connect to)"},
        {"broadcast_loopback_mapped", R"({"address": "::ffff:127.255.255.255"})",
         R"(address "::ffff:127.255.255.255" is a broadcast address, which no client can connect to)"},
        {"large", std::string(64 * 1024, ' ') + "{}", "is larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write(std::string(c.name) + "_conf.json", c.content);
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
        try {
            teka::Server sut("svc", path);
            ADD_FAILURE() << "the server was made";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "REST server svc not started: its configuration file is unusable");
        }
        EXPECT_EQ(CapturedLinesWith(capture, "TEKA error REST configuration file unusable: " + path + " " + c.problem),
                  1U)
            << (capture.Lines().empty() ? "" : capture.Lines().front());
        EXPECT_EQ(capture.Lines().size(), 1U);
    }
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    EXPECT_THROW(teka::Server("svc", dir.Path()), std::runtime_error);
    EXPECT_EQ(capture.Count("REST configuration file unusable: " + dir.Path() + " is not a regular file"), 1U);
    // A name that is there is no missing file, though what it links to is.
    const std::string dangling = dir.Path("dangling_conf.json");
    ASSERT_EQ(::symlink(dir.Path("nowhere.json").c_str(), dangling.c_str()), 0);
    EXPECT_THROW(teka::Server("svc", dangling), std::runtime_error);
    EXPECT_EQ(capture.Count("REST configuration file unusable: " + dangling +
                            " cannot be read: No such file or directory, a symbolic link to \"" +
                            dir.Path("nowhere.json") + "\""),
              1U);
    EXPECT_EQ(capture.Lines().size(), 2U);
}

// A server that cannot listen on its address and port fails its start with the system's reason,
// logged once with the address and the port.
TEST(RestListenerTest, AStartThatCannotListenFailsWithTheSystemsReason) {
    const int taken = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin6_port));

    TempFolder dir{"tsro-rest"};
    teka::Server sut("svc", dir.Write("conf.json", R"({"address": "::1", "port": )" + port + "}"));
    sut.Add(ara::rest::MakeSharedPointer<teka::ServerService>(ara::rest::Uuid(), MakeUri("/First"), "First"));
    ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
    try {
        sut.Start(false);
        ADD_FAILURE() << "the server started";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::address_in_use);
        EXPECT_EQ(std::string(e.what()).rfind("REST server svc not started", 0), 0U) << e.what();
    }
    EXPECT_FALSE(sut.IsStarted());
    EXPECT_EQ(
        CapturedLinesWith(capture, "TEKA error REST listener cannot bind to ::1 " + port + " Address already in use"),
        1U);
    EXPECT_EQ(capture.Lines().size(), 1U);
    ::close(taken);
}

// Anything beyond this host may read the resources of a server on another address: its start
// says so once, naming its services; a loopback address is served quietly.
TEST(RestConfigTest, ANonLoopbackAddressIsServedWithOneWarningNamingItsServices) {
    TempFolder dir{"tsro-rest"};
    const struct {
        const char* address;
        bool warned;
    } cases[] = {{"::1", false}, {"127.0.0.1", false}, {"::", true}, {"0.0.0.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const ReservedPort reserved(c.address);
        const std::string config = dir.Write("conf.json", reserved.ConfigText());
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
        teka::Server sut("svc", config);
        for (const char* name : {"First", "Second"}) {
            sut.Add(ara::rest::MakeSharedPointer<teka::ServerService>(ara::rest::Uuid(),
                                                                      MakeUri(std::string("/") + name), name));
        }
        sut.Start(false);
        ASSERT_TRUE(sut.IsStarted());
        EXPECT_EQ(capture.Count("non-loopback address", "TEKA"), c.warned ? 1U : 0U);
        if (c.warned) {
            EXPECT_EQ(capture.Count(std::string("REST server svc serves /First /Second on the non-loopback address ") +
                                        c.address + " port " + std::to_string(sut.GetPort()),
                                    "TEKA"),
                      1U);
        }
        sut.Stop(true);
    }
}

// Two servers of one process on the same address and port share one listener.
TEST(RestListenerTest, ServersShareOneListenerPerAddressAndPort) {
    TempFolder dir{"tsro-rest"};
    const ReservedPort reserved;
    const std::string config = dir.Write("conf.json", reserved.ConfigText());
    auto makeService = [](const std::string& name) {
        return ara::rest::MakeSharedPointer<teka::ServerService>(ara::rest::Uuid(), MakeUri("/" + name), name);
    };
    auto first = std::make_shared<teka::Server>("first", config);
    auto second = std::make_shared<teka::Server>("second", config);
    first->Add(makeService("First"));
    second->Add(makeService("Second"));
    first->Start(false);
    second->Start(false);
    ASSERT_NE(first->GetPort(), 0);
    EXPECT_EQ(first->GetPort(), second->GetPort());
    auto client = HttpClient(first->GetPort());
    EXPECT_EQ(client.Get("/First")->status, 200);
    EXPECT_EQ(client.Get("/Second")->status, 200);
    first->Stop(true);
    EXPECT_EQ(client.Get("/First")->status, 404);
    EXPECT_EQ(client.Get("/Second")->status, 200);
    second->Stop(true);
    EXPECT_FALSE(client.Get("/Second")) << "the listener is gone with its last server";
}

// A listener is one per address and port however the address is written. Beside a listener of
// another address on its port, a wildcard address is refused (it would take the port on every
// address), in one line that names the port and both servers' configuration files.
TEST(RestListenerTest, OneListenerPerAddressValueAndAWildcardBesideAnotherAddressIsRefusedNamingBothFiles) {
    TempFolder dir{"tsro-rest"};
    const ReservedPort reserved("::");
    const std::string port = std::to_string(reserved.Port());
    const struct {
        const char* first;
        const char* second;
        const char* refusal;  // nothing: both serve (on one listener when the address is the same)
    } cases[] = {
        {"0:0:0:0:0:0:0:1", "::1", nullptr},
        {"::ffff:127.0.0.1", "127.0.0.1", nullptr},
        {"0.0.0.0", "::1", nullptr},
        {"::", "::1", "the listener on :: {port} for {first} takes that port on every address"},
        {"::1", "::", "it would take that port on every address, and the listener on ::1 {port} for {first} holds it"},
        {"0.0.0.0", "::ffff:127.0.0.1", "the listener on 0.0.0.0 {port} for {first} takes that port on every address"},
    };
    auto makeService = [](const std::string& name) {
        return ara::rest::MakeSharedPointer<teka::ServerService>(ara::rest::Uuid(), MakeUri("/" + name), name);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.second);
        const std::string firstFile =
            dir.Write("first_conf.json", std::string(R"({"address": ")") + c.first + R"(", "port": )" + port + "}");
        const std::string secondFile =
            dir.Write("second_conf.json", std::string(R"({"address": ")") + c.second + R"(", "port": )" + port + "}");
        teka::Server first("first", firstFile);
        teka::Server second("second", secondFile);
        first.Add(makeService("First"));
        second.Add(makeService("Second"));
        first.Start(false);
        ASSERT_TRUE(first.IsStarted());
        ara::log::testing::LogCapture capture(ara::log::LogLevel::kWarn);
        if (c.refusal == nullptr) {
            second.Start(false);
            EXPECT_TRUE(second.IsStarted());
            if (std::string(c.second) == "::1") {
                EXPECT_EQ(HttpClient(reserved.Port()).Get("/Second")->status, 200);
            }
        } else {
            try {
                second.Start(false);
                ADD_FAILURE() << "the server started";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::address_in_use);
            }
            std::string refusal = c.refusal;
            refusal.replace(refusal.find("{port}"), 6, port);
            refusal.replace(refusal.find("{first}"), 7, firstFile);
            EXPECT_EQ(CapturedLinesWith(capture, std::string("TEKA error REST listener cannot bind to ") + c.second +
                                                     " " + port + " for " + secondFile + ": " + refusal),
                      1U)
                << (capture.Lines().empty() ? "" : capture.Lines().front());
        }
        EXPECT_EQ(capture.Lines().size(), c.refusal == nullptr ? 0U : 1U);
        second.Stop(true);
        first.Stop(true);
    }
}

// Stop(true) waits for a POST whose callbacks still run, so the callbacks' owner may go after it.
TEST(RestStopTest, StopWaitsForRunningCallbacks) {
    TempFolder dir{"tsro-rest"};
    const ReservedPort reserved;
    auto server = std::make_shared<teka::Server>("svc", dir.Write("conf.json", reserved.ConfigText()));
    auto service = ara::rest::MakeSharedPointer<Svc>();
    auto items = ara::rest::MakeSharedPointer<Items>();
    service->Add(items);
    server->Add(service);
    server->Start(false);
    auto item = Item::Make("SwitchControlObject");
    items->Add(item);
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    item->SetPostUpdateCallback([&](std::shared_ptr<teka::BaseXObject>) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        finished = true;
    });
    std::thread poster([&] {
        auto client = HttpClient(server->GetPort());
        client.Post(std::string(item->GetUri().GetPath()).c_str(), R"({"switchValue":"active"})", "application/json");
    });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->Stop(true);
    EXPECT_TRUE(finished.load());
    poster.join();
}

}  // namespace

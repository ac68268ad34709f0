// A connection's request read in steps, bytes in and the published state out, without a socket:
// every step takes at most a step's worth, every byte of a chunked body counts against its bounds,
// the deadlines fire whatever the peer sends, pipelined requests come out as they went in however
// they are split, and the core's look sees a request as in hand exactly when it has come whole,
// whatever the poller has read of it, waiting for nothing while a step is under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_socket.h"
#include "heap_count.h"
#include "platform/rest/src/request_reader.h"

namespace {

using namespace std::chrono_literals;
using rest_test::FakeSocket;
using teka::detail::Arrival;
using teka::detail::http_core::ByteSource;
using teka::detail::http_core::Clock;
using teka::detail::http_core::kMaxChunkLine;
using teka::detail::http_core::kOwnRequestBytes;
using teka::detail::http_core::kSharedRequestBytes;
using teka::detail::http_core::kStepBytes;
using teka::detail::http_core::RequestBudget;
using teka::detail::http_core::RequestReader;
using Step = RequestReader::Step;

const Clock::time_point kStart = Clock::time_point() + 1h;

std::string Padded(const std::string& requestLine, std::size_t padding, const std::string& more = "") {
    std::string head = requestLine + "\r\nHost: x\r\n";
    for (std::size_t i = 0; padding > 0; ++i) {
        const std::size_t n = std::min<std::size_t>(padding, 1000);
        head += "X-Pad-" + std::to_string(i) + ": " + std::string(n, 'p') + "\r\n";
        padding -= n;
    }
    return head + more + "\r\n";
}
// A head of `count` fields besides Host, each `line` (with its line end).
std::string Fields(const std::string& requestLine, std::size_t count, const std::string& line,
                   const std::string& more = "") {
    std::string head = requestLine + "\r\nHost: x\r\n" + more;
    for (std::size_t i = 0; i < count; ++i) head += line;
    return head + "\r\n";
}
std::string Trailers(std::size_t count) {
    std::string trailers;
    for (std::size_t i = 0; i < count; ++i) trailers += "X-T: t\r\n";
    return trailers + "\r\n";
}
std::string ChunkedHead() { return "POST /Svc/items HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"; }
std::string Post(const std::string& body) {
    return "POST /Svc/items HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
std::string Chunks(std::size_t count, std::size_t size, const std::string& extension = "") {
    char line[32];
    std::snprintf(line, sizeof line, "%zx", size);
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body += line + extension + "\r\n" + std::string(size, 'd') + "\r\n";
    return body;
}

// The connection's part: steps until the reader waits for more, taking each request it reads
// and beginning the next, as the poller does.
struct Connection {
    // What came out, in order: each request's method, target and body, or its refusal's status.
    std::vector<std::string> requests;
    std::vector<std::size_t> reads;  // what each step took from the socket
    bool begun = false;
    bool ended = false;
    Step last = Step::kMore;

    void Run(RequestReader& reader, FakeSocket& socket, Clock::time_point now) {
        while (!ended) {
            if (!begun) {
                if (!reader.HasMore() && socket.queued.empty()) return;
                reader.Begin(now);
                begun = true;
            }
            socket.lastRead = 0;
            last = reader.Read(socket, now);
            reads.push_back(socket.lastRead);
            // Its socket readable while bytes are left in it.
            if (last == Step::kMore && socket.queued.empty()) return;
            if (last == Step::kDone) {
                const auto message = reader.Take();
                requests.push_back(std::string(message.method_string()) + " " + std::string(message.target()) + " " +
                                   std::string(message.body()));
                begun = false;
                reader.Rest();
            } else if (last == Step::kRefused) {
                requests.push_back("refused " + std::to_string(reader.Refusal().status));
                ended = true;
            }
        }
    }
};

class RequestReaderTest : public ::testing::Test {
protected:
    // Hands `bytes` to the socket and steps as the poller would.
    void Come(const std::string& bytes, Clock::time_point now = kStart) {
        socket.queued += bytes;
        connection.Run(reader, socket, now);
    }

    RequestBudget budget{kSharedRequestBytes};
    RequestReader reader{budget};
    FakeSocket socket;
    Connection connection;
};

// However much has come, a step takes at most a step's worth and gives its poller back, for a fat
// head, a body of announced length, a chunked body and the next requests after them; what they
// held of the shared budget comes back.
TEST_F(RequestReaderTest, AStepTakesAtMostAStepsWorth) {
    const std::string body(60 * 1024, 'b');
    const std::string all = Padded("GET /Svc/fat HTTP/1.1", 60 * 1024) + Post(body) + ChunkedHead() + Chunks(60, 1024) +
                            "0\r\n\r\n" + "GET /Svc HTTP/1.1\r\nHost: x\r\n\r\n";
    Come(all);
    ASSERT_EQ(connection.requests.size(), 4U);
    EXPECT_EQ(connection.requests[1], "POST /Svc/items " + body);
    EXPECT_EQ(connection.requests[2], "POST /Svc/items " + std::string(60 * 1024, 'd'));
    EXPECT_EQ(connection.requests[3], "GET /Svc ");
    // The step's bound as request_reader.h states it, not as it is compiled.
    constexpr std::size_t kMostAStepReads = 16 * 1024;
    EXPECT_LE(*std::max_element(connection.reads.begin(), connection.reads.end()), kMostAStepReads);
    std::size_t read = 0;
    for (const std::size_t n : connection.reads) read += n;
    EXPECT_EQ(read, all.size());
    EXPECT_GE(connection.reads.size(), all.size() / kMostAStepReads);
    reader.Release();
    EXPECT_EQ(budget.Held(), 0U);
}

// What a request read whole hands on is counted on its reader's count until it is freed: the
// request handed to its handler (its path decoded beside it only where its target has escapes),
// its answer, a refusal's line (at most kRefusedLine bytes of each). They are never refused: past
// a spent budget they are charged all the same, and given back as they go. A client that asked
// whether to send its body holds the body's charge while it is on the way; a head of more than
// half its connection's own part, come whole, is read in one step.
TEST_F(RequestReaderTest, WhatARequestReadWholeHoldsIsCountedUntilItIsFreed) {
    namespace core = teka::detail::http_core;
    const auto countedRight = [&](const RequestReader& sut, const RequestBudget& of) {
        EXPECT_EQ(of.Heap(), sut.HeldBytes());
        EXPECT_EQ(of.Held(), sut.SharedBytes());
    };
    // Steps as its poller does while what came is there, until the request is whole or refused.
    const auto steps = [](RequestReader& sut, FakeSocket& in) {
        sut.Begin(kStart);
        Step step = Step::kMore;
        while ((step = sut.Read(in, kStart)) == Step::kAgain || step == Step::kHead ||
               (step == Step::kMore && !in.queued.empty())) {
        }
        return step;
    };
    FakeSocket in;
    in.queued = Padded("GET /Svc HTTP/1.1", 3000);
    reader.Begin(kStart);
    EXPECT_EQ(reader.Read(in, kStart), Step::kDone) << "a head of 3 KB in one step";
    reader.Take();
    in.queued = "POST /Svc/items HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 60000\r\n\r\n";
    reader.Begin(kStart);
    EXPECT_EQ(reader.Read(in, kStart), Step::kHead);
    EXPECT_TRUE(reader.Continues());
    EXPECT_GE(reader.SharedBytes(), 56U * 1024) << "its body's charge, while it is on the way";
    in.queued = std::string(60000, 'b');
    EXPECT_EQ(reader.Read(in, kStart), Step::kAgain);
    EXPECT_GE(reader.SharedBytes(), 56U * 1024);
    countedRight(reader, budget);
    reader.Release();

    RequestBudget small(16 * 1024);
    RequestReader sut(small);
    const std::string path = "/Svc/%69tems/" + std::string(20, 'x');
    const std::string escaped = path + "?pad=" + std::string(6000, 'q');
    in.queued = Post(R"({"switchValue":"active"})").replace(5, 10, escaped);
    ASSERT_EQ(steps(sut, in), Step::kDone);
    const std::size_t read = sut.HeldBytes();
    core::PreparedRequest request = core::Prepare(sut.Take(), sut.Kept(), "::1", false);
    EXPECT_EQ(request->request.path, "/Svc/items/" + std::string(20, 'x'));
    EXPECT_EQ(request->request.body, R"({"switchValue":"active"})");
    // The decoded path reserved at the length of the target's path, its terminator beside it.
    EXPECT_EQ(sut.HeldBytes(), read + core::HeapCost(sizeof(core::Prepared)) + core::HeapCost(path.size() + 1))
        << "the request and its decoded path beside what was read";
    countedRight(sut, small);
    // Its answer, larger than the budget: charged past it.
    core::CountedText answer(sut.Kept());
    answer.assign(64 * 1024, 'a');
    EXPECT_GT(small.Live(), small.Limit());
    countedRight(sut, small);
    request.reset();
    core::Free(answer);
    sut.Settle();
    EXPECT_EQ(small.Held(), 0U) << "given back as they went";
    countedRight(sut, small);
    // Without escapes the path is the target's, up to its query.
    in.queued = "GET /Svc/items?pad=" + std::string(6000, 'q') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(steps(sut, in), Step::kDone);
    request = core::Prepare(sut.Take(), sut.Kept(), "::1", false);
    EXPECT_EQ(request->request.path, "/Svc/items");
    EXPECT_EQ(request->request.path.data(), request->message.target().data());
    request.reset();
    // A refused head's line for its count, as far as its bound.
    in.queued = Fields("GET /Svc/" + std::string(7000, 'p') + " HTTP/1.1", 101, "X-A: b\r\n");
    ASSERT_EQ(steps(sut, in), Step::kRefused);
    EXPECT_EQ(sut.Refusal().status, 431);
    EXPECT_EQ(sut.Refusal().line.View().path, "/Svc/" + std::string(core::kRefusedLine - 5, 'p'));
    countedRight(sut, small);
    sut.Release();
    EXPECT_EQ(sut.HeldBytes(), 0U);
    countedRight(sut, small);
}

// Every byte of a chunked body counts: its data against the body's 64 KB, its chunk lines (with
// their extensions), line ends, last chunk and trailers against 16 KiB in all, each chunk line
// against 4 KiB, whether it comes at once or in pieces; a head against its 64 KB and its fields
// against 100, the trailers' with them; the budget's room beyond a connection's own part too,
// which a small POST does not need. The body's statuses come with the request's line.
TEST_F(RequestReaderTest, EveryByteOfARequestCountsAgainstItsBounds) {
    const struct {
        const char* what;
        std::string bytes;
        std::string outcome;
        std::size_t budget = kSharedRequestBytes;
    } cases[] = {
        {"64 KB of data in chunks of 1 KB", ChunkedHead() + Chunks(64, 1024) + "0\r\n\r\n",
         "POST /Svc/items " + std::string(64 * 1024, 'd')},
        {"a chunk line of 4 KiB, and trailers",
         ChunkedHead() + Chunks(1, 2, ";" + std::string(4000, 'e')) + "0\r\nX-Trailer: " + std::string(3000, 't') +
             "\r\n\r\n",
         "POST /Svc/items dd"},
        {"a chunk line of 5 KiB at once", ChunkedHead() + Chunks(1, 1, ";" + std::string(5000, 'e')) + "0\r\n\r\n",
         "refused 400"},
        {"a chunk line of 5 KiB not ended", ChunkedHead() + "1;" + std::string(5000, 'e'), "refused 400"},
        {"a chunk line of 5 KiB at once, the buffer grown by a head of 6 KB",
         Padded("POST /Svc/items HTTP/1.1", 6000, "Transfer-Encoding: chunked\r\n") +
             Chunks(1, 1, ";" + std::string(5000, 'e')) + "0\r\n\r\n",
         "refused 400"},
        {"chunk lines of 2 KiB past 16 KiB in all", ChunkedHead() + Chunks(9, 1, ";" + std::string(2000, 'e')),
         "refused 413"},
        {"one-byte chunks past 16 KiB of framing", ChunkedHead() + Chunks(4000, 1), "refused 413"},
        {"trailers past 16 KiB of framing", ChunkedHead() + "0\r\n" + Padded("X-First: t", 17 * 1024).substr(12),
         "refused 413"},
        {"a byte past 64 KB of data", ChunkedHead() + Chunks(64, 1024) + Chunks(1, 1), "refused 413"},
        {"a body announced past 64 KB", Post(std::string(64 * 1024 + 1, 'b')), "refused 413"},
        {"a head past 64 KB", Padded("GET /Svc HTTP/1.1", 64 * 1024), "refused 431"},
        {"a head past its own room, the budget spent", Padded("GET /Svc HTTP/1.1", 5000), "refused 431", 0},
        {"a body past its own room, the budget spent", Post(std::string(8000, 'b')), "refused 413", 0},
        {"a POST of 24 bytes within its own room, the budget spent", Post(R"({"switchValue":"active"})"),
         R"(POST /Svc/items {"switchValue":"active"})", 0},
        {"100 fields", Fields("GET /Svc HTTP/1.1", 99, "X-A: b\r\n"), "GET /Svc "},
        {"100 fields past its own room, the budget spent", Fields("GET /Svc HTTP/1.1", 99, "X-A: b\r\n"), "refused 431",
         0},
        {"101 fields", Fields("GET /Svc HTTP/1.1", 100, "X-A: b\r\n"), "refused 431"},
        {"1,000 empty fields and a body", Fields("POST /Svc/items HTTP/1.1", 1000, "a:\r\n", "Content-Length: 1\r\n"),
         "refused 431"},
        {"trailers past 100 fields with the head's", ChunkedHead() + "0\r\n" + Trailers(99), "refused 431"},
        {"trailers of 100 fields with the head's", ChunkedHead() + "0\r\n" + Trailers(98), "POST /Svc/items "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::size_t piece : {c.bytes.size(), std::size_t{700}}) {
            RequestBudget own(c.budget);
            RequestReader sut(own);
            FakeSocket in;
            Connection run;
            for (std::size_t at = 0; at < c.bytes.size() && !run.ended; at += piece) {
                in.queued += c.bytes.substr(at, piece);
                run.Run(sut, in, kStart);
            }
            ASSERT_EQ(run.requests.size(), 1U) << "in pieces of " << piece;
            EXPECT_EQ(run.requests[0], c.outcome) << "in pieces of " << piece;
            if (run.ended && c.outcome != "refused 431") {
                EXPECT_EQ(sut.Refusal().line.View().method, "POST") << "its count names its request";
                EXPECT_EQ(sut.Refusal().line.View().path, "/Svc/items");
            }
            sut.Release();
            EXPECT_EQ(own.Held(), 0U);
        }
    }
}

// A head must be whole 5 s after its first byte, a body 5 s after its head's end: a step at the
// deadline ends the request whatever has come meanwhile (408; a request line never ended is
// closed without an answer). One that has come whole by then is read whole.
TEST_F(RequestReaderTest, TheDeadlinesFireWhateverThePeerSends) {
    const struct {
        const char* what;
        std::string before;      // at its start
        std::string atDeadline;  // as its deadline passes
        int status;              // 0: closed unanswered; -1: read whole
    } cases[] = {
        {"a head still coming", "GET /Svc HTTP/1.1\r\nHost: x\r\n", "X-More: y\r\n", 408},
        {"a request line never ended", "GET /Svc HT", "TP/1.", 0},
        {"a body still coming", ChunkedHead() + Chunks(10, 100), Chunks(10, 100), 408},
        {"a body of announced length still coming", Post(std::string(100, 'b')).substr(0, 100), "b", 408},
        {"a head whole as its deadline passes, read after", "GET /Svc HTTP/1.1\r\nHost: x\r\n", "\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestReader sut(budget);
        FakeSocket in;
        Connection run;
        in.queued = c.before;
        run.Run(sut, in, kStart);
        in.queued += c.atDeadline;
        run.Run(sut, in, kStart + 5s);
        ASSERT_EQ(run.requests.size(), 1U);
        EXPECT_EQ(run.requests[0], c.status == -1 ? "GET /Svc " : "refused " + std::to_string(c.status));
        sut.Release();
    }
    // The body's 5 s count from its head's end.
    FakeSocket in;
    Connection run;
    in.queued = ChunkedHead();
    run.Run(reader, in, kStart + 3s);
    in.queued += Chunks(1, 10);
    run.Run(reader, in, kStart + 7s);
    EXPECT_TRUE(run.requests.empty()) << "cut at 5 s from its first byte";
    run.Run(reader, in, kStart + 8s);
    EXPECT_EQ(run.requests, std::vector<std::string>{"refused 408"});
}

// A peer whose bytes are there at every step, one a step, is cut off at the first step past its
// deadline, on a head and on a body: a step's deadline holds whatever has come, not only when
// nothing has.
TEST_F(RequestReaderTest, APeerWithABytePerStepIsCutOffAtTheFirstStepPastItsDeadline) {
    const struct {
        const char* what;
        std::string start;    // read at its start
        std::string trickle;  // then sent on without end, a byte a step
    } cases[] = {
        {"a head", "GET /Svc HTTP/1.1\r\nHost: x\r\n", "X-A: b\r\n"},
        {"a body", ChunkedHead(), "1\r\nA\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RequestReader sut(budget);
        FakeSocket in;
        in.queued = c.start;
        sut.Begin(kStart);
        Step step = sut.Read(in, kStart);
        if (step == Step::kHead) step = sut.Read(in, kStart);
        ASSERT_EQ(step, Step::kMore);
        in.readLimit = 1;
        // A step every 10 ms, each with a byte there for it.
        Clock::time_point at = kStart;
        while (step != Step::kRefused && at < kStart + 6s) {
            at += 10ms;
            while (in.queued.size() < 16) in.queued += c.trickle;
            step = sut.Read(in, at);
        }
        ASSERT_EQ(step, Step::kRefused) << "not cut off within a second past its deadline";
        EXPECT_EQ(sut.Refusal().status, 408);
        EXPECT_EQ(at, kStart + 5s) << "not at the first step past it";
        sut.Release();
    }
}

// Pipelined requests, split between two arrivals at every byte (the poller reading all of the
// first before the rest comes), come out whole and in the order they were sent.
TEST_F(RequestReaderTest, PipelinedRequestsSplitAtEveryByteComeOutInOrder) {
    const std::string all = "GET /Svc/a HTTP/1.1\r\nHost: x\r\n\r\n" + Post("{\"b\":1}") + ChunkedHead() +
                            "2\r\n{}\r\n" + "1;e=1\r\nc\r\n0\r\nX-T: 1\r\n\r\n" +
                            "GET /Svc/d HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    const std::vector<std::string> expected = {"GET /Svc/a ", "POST /Svc/items {\"b\":1}", "POST /Svc/items {}c",
                                               "GET /Svc/d "};
    for (std::size_t split = 0; split <= all.size(); ++split) {
        RequestReader sut(budget);
        FakeSocket in;
        Connection run;
        in.queued = all.substr(0, split);
        run.Run(sut, in, kStart);
        in.queued += all.substr(split);
        run.Run(sut, in, kStart);
        ASSERT_EQ(run.requests, expected) << "split at " << split;
        sut.Release();
    }
    EXPECT_EQ(budget.Held(), 0U);
}

// The look, with the poller's lag at every point: of a request of `bytes`, its poller has read
// the first `read` (stepping until it waits), and then `come` bytes in all have come, the rest in
// the socket. It is in hand exactly when it has come whole (a chunked body only once read),
// however the lines its poller took fall: a head whose Content-Length or Transfer-Encoding line
// was read before the lag is whole without its body. Beyond its whole, what follows is the next.
TEST_F(RequestReaderTest, TheLookSeesARequestInHandExactlyWhenItHasComeWhole) {
    const std::string large =
        Padded("POST /Svc/items HTTP/1.1", 20 * 1024, "Content-Length: 65536\r\n") + std::string(64 * 1024, 'b');
    const struct {
        const char* what;
        std::string bytes;
        bool inHandWhole;  // in hand once come whole (else only once read)
        std::size_t stride;
    } cases[] = {
        {"a GET", "GET /Svc HTTP/1.1\r\nHost: x\r\nAccept: */*\r\n\r\n", true, 1},
        {"a POST, its length early", "POST /Svc/items HTTP/1.1\r\nContent-Length: 10\r\nHost: x\r\n\r\n0123456789",
         true, 1},
        {"a chunked POST",
         "POST /Svc/items HTTP/1.1\r\nTransfer-Encoding: chunked\r\nHost: x\r\n\r\n2\r\n{}\r\n0\r\n\r\n", false, 1},
        {"20 KB of head and 64 KB of body", large, true, 4099},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.bytes.size();
        std::vector<std::size_t> points;
        for (std::size_t at = 0; at < n; at += c.stride) points.push_back(at);
        for (const std::size_t at : {n - 2, n - 1, n}) points.push_back(at);
        for (const std::size_t read : points) {
            RequestReader sut(budget);
            FakeSocket in;
            Connection run;
            in.queued = c.bytes.substr(0, read);
            run.Run(sut, in, kStart);
            if (read == 0) sut.Begin(kStart);
            for (const std::size_t come : points) {
                if (come < read) continue;
                in.queued = c.bytes.substr(read, come - read);
                const bool whole = come == n && (c.inHandWhole || read == n);
                ASSERT_EQ(sut.Look(in), whole ? Arrival::kInHand : Arrival::kWaits)
                    << "read " << read << " of " << n << ", come " << come;
            }
            in.queued += "GET /Svc HTTP/1.1\r\n";
            EXPECT_EQ(sut.Look(in), c.inHandWhole || read == n ? Arrival::kInHand : Arrival::kWaits)
                << "read " << read << ", the next request begun after it";
            sut.Release();
        }
    }
}

// A look while a step has bytes out of the socket that it has not published yet says busy, at
// once: it waits for no lock the step holds across its read. Then it sees what the step read.
TEST_F(RequestReaderTest, ALookDuringAStepSaysBusyWithoutWaiting) {
    socket.queued = "POST /Svc/items HTTP/1.1\r\nContent-Length: 10\r\n";
    std::future<Arrival> looked;
    bool inTime = false;
    socket.duringRead = [&] {
        if (looked.valid()) return;
        looked = std::async(std::launch::async, [&] { return reader.Look(socket); });
        inTime = looked.wait_for(2s) == std::future_status::ready;
    };
    reader.Begin(kStart);
    EXPECT_EQ(reader.Read(socket, kStart), Step::kMore);
    ASSERT_TRUE(looked.valid());
    EXPECT_TRUE(inTime) << "the look waited for the step";
    EXPECT_EQ(looked.get(), Arrival::kBusy);
    socket.duringRead = nullptr;
    socket.queued = "\r\n0123456789";
    EXPECT_EQ(reader.Look(socket), Arrival::kInHand);
    socket.queued = "\r\n012345678";
    EXPECT_EQ(reader.Look(socket), Arrival::kWaits);
}

// The look at a head come whole in the socket parses it without keeping a field, and stops at the
// fields' bound: a head of 1,000 fields costs it no allocation.
TEST_F(RequestReaderTest, TheLookKeepsNothingOfAHeadItParses) {
    // As long as the longest looked at below: the look's own buffer, kept for its thread, grown to it.
    socket.queued = Fields("POST /Svc/items HTTP/1.1", 1000, "a:\r\n", "Content-Length: 1\r\n") + "x";
    reader.Begin(kStart);
    EXPECT_EQ(reader.Look(socket), Arrival::kWaits) << "past the fields' bound";
    socket.queued = Fields("POST /Svc/items HTTP/1.1", 90, "a:\r\n", "Content-Length: 1\r\n") + "x";
    EXPECT_EQ(reader.Look(socket), Arrival::kInHand);
    for (const std::size_t fields : {std::size_t{90}, std::size_t{1000}}) {
        socket.queued = Fields("POST /Svc/items HTTP/1.1", fields, "a:\r\n", "Content-Length: 1\r\n") + "x";
        EXPECT_EQ(rest_test::PeakHeapOf([&] { reader.Look(socket); }), 0) << fields << " fields";
    }
}

// The socket of the next test: shared by a stepping thread and a looking one.
struct SharedSocket final : ByteSource {
    std::size_t Read(char* into, std::size_t size, boost::beast::error_code& ec) override {
        std::lock_guard lock(mutex);
        return socket.Read(into, size, ec);
    }
    std::optional<std::size_t> Queued() const override {
        std::lock_guard lock(mutex);
        return socket.Queued();
    }
    std::size_t Peek(char* into, std::size_t size) const override {
        std::lock_guard lock(mutex);
        return socket.Peek(into, size);
    }
    void Add(const std::string& bytes) {
        std::lock_guard lock(mutex);
        socket.queued += bytes;
    }
    mutable std::mutex mutex;  // the kernel's, around a socket
    FakeSocket socket;
};

// Looks on another thread beside the steps, the request coming in random pieces: in hand only
// once the last byte has come, and in hand once it has with the poller idle.
TEST_F(RequestReaderTest, LooksBesideStepsOnAnotherThreadSeeNoRequestWholeBeforeItIs) {
    const std::string request =
        Padded("POST /Svc/items HTTP/1.1", 6000, "Content-Length: 3000\r\n") + std::string(3000, 'b');
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        RequestReader sut(budget);
        SharedSocket in;
        std::atomic<std::size_t> delivered{0};
        std::atomic<bool> done{false};
        std::atomic<int> early{0};
        sut.Begin(kStart);
        std::thread looker([&] {
            while (!done) {
                if (sut.Look(in) == Arrival::kInHand && delivered.load() < request.size()) ++early;
            }
        });
        for (std::size_t at = 0; at < request.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + random() % 3000, request.size() - at);
            delivered += piece;
            in.Add(request.substr(at, piece));
            at += piece;
            if (random() % 2 == 0) {
                Step step = Step::kAgain;
                while (step == Step::kAgain || step == Step::kHead) step = sut.Read(in, kStart);
            }
        }
        done = true;
        looker.join();
        EXPECT_EQ(early.load(), 0) << "round " << round;
        EXPECT_EQ(sut.Look(in), Arrival::kInHand) << "round " << round;
        sut.Release();
    }
}

// One that surrenders its charge for another has it out of the budget's room at once, counted until
// its memory goes, and takes none again, whatever its own thread is doing meanwhile: its request
// ends unanswered at its next step. Its thread charges its chunked body as it grows while another
// takes the charge away, at every moment.
TEST_F(RequestReaderTest, AReaderThatSurrendersItsChargeTakesNoneAgain) {
    // Two bodies of 40 KB do not fit 64 KB: the second has its room from the first.
    struct Room final : teka::detail::http_core::BudgetRoom {
        bool MakeRoom(RequestBudget& from, std::size_t bytes, std::size_t) noexcept override {
            if (from.Take(bytes)) return true;
            if (holder == nullptr) return false;
            holder->Surrender();
            return from.Take(bytes);
        }
        void Charged(std::size_t) noexcept override {}
        RequestReader* holder = nullptr;
    } room;
    RequestBudget small(64 * 1024);
    RequestReader first(small);
    RequestReader second(small, &room);
    room.holder = &first;
    FakeSocket one;
    FakeSocket two;
    Connection firstRun;
    Connection secondRun;
    one.queued = Post(std::string(40 * 1024, 'b')).substr(0, 200);
    firstRun.Run(first, one, kStart);
    EXPECT_GT(first.SharedBytes(), 0U);
    two.queued = Post(std::string(40 * 1024, 'b'));
    secondRun.Run(second, two, kStart);
    EXPECT_EQ(secondRun.requests, std::vector<std::string>{"POST /Svc/items " + std::string(40 * 1024, 'b')});
    const std::size_t surrendered = first.SharedBytes();
    EXPECT_GT(surrendered, 0U) << "counted while its memory lasts";
    EXPECT_EQ(small.Live(), second.SharedBytes()) << "out of the room";
    // The budget free again, it takes none of it.
    second.Release();
    one.queued = std::string(40 * 1024, 'b');
    firstRun.Run(first, one, kStart);
    EXPECT_EQ(firstRun.requests, std::vector<std::string>{"refused 0"}) << "closed unanswered, as for room";
    EXPECT_EQ(first.SharedBytes(), surrendered);
    EXPECT_EQ(small.Live(), 0U);
    first.Release();
    EXPECT_EQ(small.Held(), 0U);

    std::mt19937 random(11);
    for (int round = 0; round < 100; ++round) {
        RequestReader sut(small);
        FakeSocket in;
        in.queued = ChunkedHead() + Chunks(60, 1000);
        in.readLimit = 1 + random() % 3000;
        sut.Begin(kStart);
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go) {
            }
            sut.Surrender();
        });
        for (int steps = 0; steps < 1000; ++steps) {
            if (steps == static_cast<int>(random() % 64)) go = true;
            const Step step = sut.Read(in, kStart);
            if (step == Step::kRefused || (step == Step::kMore && in.queued.empty())) break;
        }
        go = true;
        other.join();
        sut.Release();
        EXPECT_EQ(small.Held(), 0U) << "round " << round;
    }
}

// 4,096 connections' readers, each holding the worst its bounds let a request hold and left
// waiting for more (a head of 100 fields and a body announced, 1,000 empty fields of a head not
// ended, a fat head not ended, a body of 64 KB announced, a chunked body with its framing, a head
// trickled in), hold at
// most 4,096 x 4 KB and the shared 8 MiB beyond the readers themselves, as the heap counts it. One
// its bounds refuse is let go, as its connection closes.
TEST(RequestReaderMemoryTest, ReadersAtTheWorstTheirBoundsLetHoldTheirOwnPartsAndTheBudget) {
    constexpr std::size_t kReaders = 4096;
    const std::string field(24, 'v');
    const std::string kinds[] = {
        Fields("POST /Svc/items HTTP/1.1", 99, "X-Field: " + field + "\r\n", "Content-Length: 1024\r\n"),
        Fields("GET /Svc HTTP/1.1", 1000, "a:\r\n").substr(0, 4000),
        Padded("POST /Svc/items HTTP/1.1", 60 * 1024).substr(0, 61 * 1024),
        Post(std::string(64 * 1024, 'b')).substr(0, 100),
        ChunkedHead() + Chunks(50, 1024) + "1;" + std::string(3000, 'e'),
        "GET /Svc HTTP/1.1\r\nHo",
    };
    RequestBudget budget(kSharedRequestBytes);
    std::vector<std::unique_ptr<RequestReader>> readers;
    std::vector<FakeSocket> sockets(kReaders);
    for (std::size_t i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<RequestReader>(budget));
        sockets[i].queued = kinds[i % std::size(kinds)];
    }
    std::size_t refused = 0;
    const long long before = rest_test::HeapHeld();
    for (std::size_t i = 0; i < kReaders; ++i) {
        RequestReader& sut = *readers[i];
        sut.Begin(kStart);
        for (Step step = Step::kAgain; step != Step::kMore && step != Step::kRefused;)
            step = sut.Read(sockets[i], kStart);
        if (sut.Refusal().status != 0) {
            ++refused;
            sut.Release();
        }
    }
    const long long held = rest_test::HeapHeld() - before;
    std::printf("%zu readers (%zu refused and let go): %lld bytes held, %zu of the budget\n", kReaders, refused, held,
                budget.Held());
    // What a thread keeps once for the steps it runs.
    constexpr long long kThreadOnce = 64 * 1024;
    EXPECT_LE(held, static_cast<long long>(kReaders * kOwnRequestBytes + kSharedRequestBytes) + kThreadOnce);
    EXPECT_GT(refused, 0U) << "the budget was never spent";
    for (auto& reader : readers) reader->Release();
    EXPECT_EQ(budget.Held(), 0U);
}

}  // namespace

// Hostile clients of the real process's REST port: connections from any address of the test's own
// loopback, held open and reopened by one thread however many, the legitimate client's exchange
// beside them, and the fresh gateway an attack is tried against.
#ifndef TSRO_TESTS_SYSTEM_REST_ATTACKERS_H
#define TSRO_TESTS_SYSTEM_REST_ATTACKERS_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway_process.h"

namespace system_test {

inline constexpr std::uint16_t kRestPort = 8780;

// `count` addresses for attacking connections, fd00::1:0 and on (AddLoopbackAddresses puts them on
// the test's own loopback).
std::vector<std::string> AttackAddresses(std::size_t count);

// A TCP connection from `source` to the REST port on [::1]; non-blocking when asked; -1 when
// refused.
int ConnectRest(const std::string& source, bool nonBlocking);

// Sends `request` on a new connection from `source` and reads until the server closes it, or
// until nothing has come for `limit`.
std::string Exchange(const std::string& source, const std::string& request,
                     std::chrono::milliseconds limit = std::chrono::seconds(5));

// What a held connection sends.
enum class Holding {
    kNothing,
    kHead,         // a request line, then one header byte a second
    kBody,         // a whole POST head announcing a short body, then one body byte a second
    kRequest,      // the given request (or several, pipelined) as it opens, then nothing
    kEveryAnswer,  // the given request as it opens and again as each answer comes
    kFlood,        // floods, each connection the next of them at each opening (below)
    kInTurn,       // requests in turn, kept alive, the next as each answer comes (below)
};

// What a flooding connection sends as fast as its socket takes it: `start` as it opens, then
// `repeat` again and again until the server ends it.
struct Flood {
    std::string start;
    std::string repeat;
};

// Connections that an attack keeps open, connection i from sources[i % sources.size()]: each
// reopened when the server closes it, within 250 ms or, `atOnce`, as soon as it is seen closed;
// with `renew`, also closed and opened anew by the attack once it has been open that long.
class HeldConnections {
public:
    HeldConnections(std::vector<std::string> sources, std::size_t count, Holding holding, bool atOnce = false,
                    std::string request = {}, std::chrono::milliseconds renew = {});
    // Flooding connections, reopened at once: connection i sends floods[i % floods.size()] first,
    // then at each opening the flood after the one before.
    HeldConnections(std::vector<std::string> sources, std::size_t count, std::vector<Flood> floods);
    // Connections all opened at once, connection i sending requests[i % requests.size()] as it
    // opens and nothing more, each reopened `reopenAfter` after the server closes it.
    HeldConnections(std::vector<std::string> sources, std::size_t count, std::vector<std::string> requests,
                    std::chrono::milliseconds reopenAfter);
    // Kept-alive connections (kInTurn), each reopened `reopenAfter` after the server closes it:
    // connection i sends requests[(i + n) % size] as its n-th request, as fast as its socket takes
    // it, and the next `pause` after an answer has come.
    HeldConnections(std::vector<std::string> sources, std::size_t count, Holding inTurn,
                    std::vector<std::string> requests, std::chrono::milliseconds reopenAfter,
                    std::chrono::milliseconds pause = {});
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    std::size_t Opened() const { return m_Opened.load(); }
    // kInTurn: the answers that came to requests sent whole.
    std::size_t Answered() const { return m_Answered.load(); }

private:
    struct Held {
        int fd = -1;
        std::chrono::steady_clock::time_point opened;
        std::chrono::steady_clock::time_point reopen;  // once closed, not before
        // kFlood: its openings so far, the flood it sends, how far into it; kInTurn: its requests
        // so far, and how far into the last
        std::size_t turns = 0;
        std::size_t flood = 0;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point next;  // kInTurn: its next request, not before
    };
    void Run();
    void Open(Held& held, std::size_t index);
    // Sends what the socket takes of its flood; false once the server has ended it.
    bool SendFlood(Held& held);
    // kInTurn: the same of its request; `next`: its answer came, the next request begins.
    bool SendInTurn(Held& held, std::size_t index, bool next);

    const std::vector<std::string> m_Sources;
    const Holding m_Holding;
    const bool m_AtOnce;
    const std::string m_Request;
    const std::chrono::milliseconds m_Renew;
    const std::vector<std::string> m_Requests;  // kRequest: one for each connection in turn, else m_Request
    const std::chrono::milliseconds m_ReopenAfter{0};
    const std::chrono::milliseconds m_Pause{0};
    const std::vector<Flood> m_Floods;
    // Each flood's repeat, repeated to a few hundred kilobytes: a send takes what the socket holds.
    std::vector<std::string> m_Repeats;
    std::vector<Held> m_Held;
    std::atomic<bool> m_Running{true};
    std::atomic<std::size_t> m_Opened{0};
    std::atomic<std::size_t> m_Answered{0};
    std::thread m_Thread;
};

// The legitimate client beside an attack: a new connection from ::1 and one `request` every `gap`,
// `tries` times; a try counts as answered when its first answer is a 200 within `limit`.
struct FirstTries {
    std::size_t sent = 0;
    std::size_t answered = 0;
    std::size_t unanswered = 0;  // closed or reset without a byte, or nothing within 1 s
    long slowest = 0;            // ms, of those answered 200 at all
    std::string other;           // the status line of the first answer that was not a 200
    long limit = 0;              // ms
};
FirstTries TryRequests(const std::string& request, std::size_t tries, std::chrono::milliseconds gap,
                       std::chrono::milliseconds limit = std::chrono::seconds(1));
// The same with `requests` in turn.
FirstTries TryRequests(const std::vector<std::string>& requests, std::size_t tries, std::chrono::milliseconds gap,
                       std::chrono::milliseconds limit = std::chrono::seconds(1));
// The same with a GET of `path`.
FirstTries TryGets(const std::string& path, std::size_t tries, std::chrono::milliseconds gap);

// What the legitimate client got under `what`, which must be at least 98 % at the first try; the
// attack, `held` connections, was at its bound when more than those were opened, counted as this
// is called, after the tries.
void ExpectFirstTries(const char* what, const FirstTries& tries, std::size_t held, const HeldConnections& attack);

// A fresh gateway to attack: its REST services up and its tunnel open, the rolling-ability switch
// element made (the one resource that takes a POST) and kept (its supervised PDU sent every
// second), and its sanitizers' reports failures of the test.
class RestAttackTest : public ::testing::Test {
protected:
    // With the descriptors thousands of held connections and their reopening need, and a small
    // quarantine of freed memory: thousands of connections a second would only grow the process.
    void StartGateway(const std::string& path);
    void TearDown() override;

    // The path of the switch element.
    static std::string Element();
    // A POST that sets the switch `element`, with the `connection` header line given; its body
    // padded with white space to `length` bytes when longer.
    static std::string Post(const std::string& element, const char* connection, std::size_t length = 0);

    std::unique_ptr<GatewayProcess> sut;

private:
    std::atomic<bool> m_Running{true};
    std::thread m_KeepAlive;
};

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_REST_ATTACKERS_H

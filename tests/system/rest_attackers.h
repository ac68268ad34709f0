// Hostile clients of the real process's REST port: connections from any address of the test's own
// loopback, held open and reopened by one thread however many, and the legitimate client's
// exchange beside them.
#ifndef TSRO_TESTS_SYSTEM_REST_ATTACKERS_H
#define TSRO_TESTS_SYSTEM_REST_ATTACKERS_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace system_test {

inline constexpr std::uint16_t kRestPort = 8780;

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
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    std::size_t Opened() const { return m_Opened.load(); }

private:
    struct Held {
        int fd = -1;
        std::chrono::steady_clock::time_point opened;
        std::size_t turns = 0;  // kFlood: its openings so far, the flood it sends, how far into it
        std::size_t flood = 0;
        std::size_t sent = 0;
    };
    void Run();
    void Open(Held& held, std::size_t index);
    // Sends what the socket takes of its flood; false once the server has ended it.
    bool SendFlood(Held& held);

    const std::vector<std::string> m_Sources;
    const Holding m_Holding;
    const bool m_AtOnce;
    const std::string m_Request;
    const std::chrono::milliseconds m_Renew;
    const std::vector<Flood> m_Floods;
    // Each flood's repeat, repeated to a few hundred kilobytes: a send takes what the socket holds.
    std::vector<std::string> m_Repeats;
    std::vector<Held> m_Held;
    std::atomic<bool> m_Running{true};
    std::atomic<std::size_t> m_Opened{0};
    std::thread m_Thread;
};

// The legitimate client beside an attack: a new connection from ::1 and one GET of `path` every
// `gap`, `tries` times; a try counts as answered when its first answer is a 200 within 1 s.
struct FirstTries {
    std::size_t sent = 0;
    std::size_t answered = 0;
    std::size_t unanswered = 0;  // closed or reset without a byte, or nothing within 1 s
    long slowest = 0;            // ms, of those answered 200 at all
};
FirstTries TryGets(const std::string& path, std::size_t tries, std::chrono::milliseconds gap);

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_REST_ATTACKERS_H

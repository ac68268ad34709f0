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
};

// Connections that an attack keeps open, connection i from sources[i % sources.size()]: each
// reopened when the server closes it, within 250 ms or, `atOnce`, as soon as it is seen closed.
class HeldConnections {
public:
    HeldConnections(std::vector<std::string> sources, std::size_t count, Holding holding, bool atOnce = false,
                    std::string request = {});
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    std::size_t Opened() const { return m_Opened.load(); }

private:
    void Run();
    void Open(int& fd, const std::string& source);

    const std::vector<std::string> m_Sources;
    const Holding m_Holding;
    const bool m_AtOnce;
    const std::string m_Request;
    std::vector<int> m_Fds;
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

// The tests' subscriber of Server-Sent Events: reads one event stream on a thread of its own.
#ifndef TSRO_TESTS_COMMON_SSE_READER_H
#define TSRO_TESTS_COMMON_SSE_READER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_common {

class SseReader {
public:
    struct Event {
        std::string type;  // create, update, delete
        std::string data;
    };

    // Subscribes to `path` of the server on [::1]:port and reads until the server ends the stream
    // or the reader goes.
    SseReader(std::uint16_t port, std::string path);
    ~SseReader();
    SseReader(const SseReader&) = delete;
    SseReader& operator=(const SseReader&) = delete;

    // True when `fragment` has arrived `occurrences` times (counted anywhere in the stream) within
    // `limit`.
    bool WaitFor(const std::string& fragment, std::size_t occurrences = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // True when the server has taken the subscription (its ": subscribed" comment arrived).
    bool WaitSubscribed(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // True when `count` events have arrived within `limit`.
    bool WaitForEvents(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // True when the server has ended the stream within `limit`.
    bool WaitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The stream so far.
    std::string Text() const;
    // Its complete events so far, in order.
    std::vector<Event> Events() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_SSE_READER_H

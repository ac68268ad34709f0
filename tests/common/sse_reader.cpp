/*
 * Reads a server-sent event stream on a background thread and lets the test wait for what arrives.
 * The thread appends each chunk to one text buffer under a mutex and notifies; the waiting methods
 * re-examine that buffer after each wake-up. Events are not stored but parsed from the text on
 * demand. The destructor stops the client and joins the thread before the shared state goes.
 */
#include "tests/common/sse_reader.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <httplib.h>

#include "tests/common/http_client.h"

namespace test_common {

namespace {

std::size_t Count(const std::string& text, const std::string& fragment) {
    std::size_t count = 0;
    // Advances by one character, so overlapping matches count: "aa" occurs twice in "aaa".
    for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

std::vector<SseReader::Event> Parse(const std::string& text) {
    std::vector<SseReader::Event> events;
    for (std::size_t at = text.find("event: "); at != std::string::npos; at = text.find("event: ", at + 1)) {
        const auto data = text.find("\ndata: ", at);
        const auto end = text.find("\n\n", at);
        // An event whose closing blank line has not arrived yet is left out; a later parse of the
        // longer text finds it.
        if (data == std::string::npos || end == std::string::npos) break;
        // Both markers are 7 characters long. In "event: a\ndata: b\n\n" at is 0, data 8 and end
        // 16, giving "a" and "b".
        events.push_back(SseReader::Event{text.substr(at + 7, data - at - 7), text.substr(data + 7, end - data - 7)});
    }
    return events;
}

}  // namespace

struct SseReader::Impl {
    explicit Impl(std::uint16_t port) : client(HttpClient(port)) {}

    template <typename Predicate>
    bool Wait(std::chrono::milliseconds limit, Predicate done) {
        std::unique_lock lock(mutex);
        // The predicate runs with the mutex held, so it must read the fields directly; calling
        // Text() or Events() from it would lock the mutex twice.
        return changed.wait_for(lock, limit, [&] { return done(); });
    }

    httplib::Client client;
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;    // guarded by mutex
    bool stop = false;   // guarded by mutex
    bool ended = false;  // guarded by mutex
    std::thread thread;
};

SseReader::SseReader(std::uint16_t port, std::string path) : m_Impl(std::make_unique<Impl>(port)) {
    Impl& impl = *m_Impl;
    // The thread refers to the Impl on the heap, so that object has to outlive it.
    impl.thread = std::thread([&impl, path = std::move(path)] {
        impl.client.Get(path, httplib::Headers{{"Accept", "text/event-stream"}},
                        [&impl](const char* data, size_t size) {
                            std::lock_guard lock(impl.mutex);
                            impl.text.append(data, size);
                            impl.changed.notify_all();
                            // Returning false makes httplib cancel the request.
                            return !impl.stop;
                        });
        // Reached when Get returns for whatever reason, a failed connection included, so ended
        // does not mean that the stream succeeded.
        std::lock_guard lock(impl.mutex);
        impl.ended = true;
        impl.changed.notify_all();
    });
}

SseReader::~SseReader() {
    {
        std::lock_guard lock(m_Impl->mutex);
        m_Impl->stop = true;
    }
    // The lock is released by now, since the receiving callback needs it to finish. Stopping the
    // client ends a read that waits for data, which the flag alone could not do until the next
    // chunk.
    m_Impl->client.stop();
    m_Impl->thread.join();
}

bool SseReader::WaitFor(const std::string& fragment, std::size_t occurrences, std::chrono::milliseconds limit) const {
    return m_Impl->Wait(limit, [&] { return Count(m_Impl->text, fragment) >= occurrences; });
}

bool SseReader::WaitSubscribed(std::chrono::milliseconds limit) const { return WaitFor(": subscribed", 1, limit); }

bool SseReader::WaitForEvents(std::size_t count, std::chrono::milliseconds limit) const {
    return m_Impl->Wait(limit, [&] { return Parse(m_Impl->text).size() >= count; });
}

bool SseReader::WaitForEnd(std::chrono::milliseconds limit) const {
    return m_Impl->Wait(limit, [&] { return m_Impl->ended; });
}

std::string SseReader::Text() const {
    std::lock_guard lock(m_Impl->mutex);
    return m_Impl->text;
}

// Text() copies under the lock, so the parsing does not hold up the reader thread.
std::vector<SseReader::Event> SseReader::Events() const { return Parse(Text()); }

}  // namespace test_common

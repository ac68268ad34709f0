// The reading of a connection's requests, one bounded step at a time: what a step takes from the
// socket (at most kStepBytes, after which its poller serves its other connections and timers
// before the next step), the bounds every byte of a request counts against (its head, its body,
// a chunked body's framing, its deadlines), and what it publishes after each step for the core's
// look at whether the request has come whole. The look takes no lock a step holds across a read,
// a parse or a system call. No socket or thread of its own: the caller hands in where the bytes
// come from and the time, so that a test drives it with bytes alone.
//
// Of a chunked body, every byte that is not data counts: its chunk lines with their extensions,
// the line ends, the last chunk and its trailers, at most kMaxFraming in all (else 413), and no
// chunk line longer than kMaxChunkLine, the line end of the data before it included (else 400). A
// body of 64 KB sent as one-byte chunks would cost five times its length to read, and one chunk
// line of endless extensions would cost without end: these bounds are those of other servers (a
// chunk line of 4 KiB; 16 KiB of extensions a request, after CVE-2024-22019), the extensions and
// the trailers within the framing's.
#ifndef TSRO_PLATFORM_REST_SRC_REQUEST_READER_H
#define TSRO_PLATFORM_REST_SRC_REQUEST_READER_H

#include <atomic>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "connection_slots.h"
#include "http_codec.h"

namespace teka::detail::http_core {

using Clock = std::chrono::steady_clock;

// What one connection may hold while its request is read: the head and what was read beyond it
// (the body goes to the request, within Listener::kMaxBody).
constexpr std::size_t kReadBuffer = Listener::kMaxHead + 16 * 1024;
// What requests being read hold in all, counted as it is allocated (the read buffer, the parsed
// head with each field's block, the body; each block at what malloc holds for it): every
// connection has its first 4 KB of its own, which a request of these services' clients fits, head
// (read within half of it first) and body; beyond that it comes from one budget of 8 MiB shared by
// every connection (about a hundred fat heads or bodies at once), taken in units of 4 KB before
// the block is. So 4,096 connections hold at most 4,096 x 4 KB + 8 MiB of requests, however many
// fields their heads have (at most kMaxFields). A request that finds the budget spent takes it
// from a connection that waits on its peer while it holds some, which is closed as for room
// (BudgetRoom); only where none does is it refused as too large (431 for a head, 413 for a body).
constexpr std::size_t kOwnRequestBytes = 4 * 1024;
constexpr std::size_t kSharedRequestBytes = 8 * 1024 * 1024;
// What one step reads at most: a quarter of a head of the limit, a few hundred microseconds of a
// loaded poller's time, however fast its peer sends.
constexpr std::size_t kStepBytes = 16 * 1024;
constexpr std::size_t kMaxChunkLine = 4 * 1024;
constexpr std::size_t kMaxFraming = 16 * 1024;
// For a whole head from its first byte; for a whole body from the end of its head.
constexpr auto kReadTimeout = std::chrono::seconds(5);

// The room for requests being read beyond each connection's own part, shared by all of them.
class RequestBudget {
public:
    explicit RequestBudget(std::size_t bytes) noexcept : m_Limit(bytes) {}
    // False when `bytes` more would pass the limit.
    bool Take(std::size_t bytes) noexcept;
    void Give(std::size_t bytes) noexcept { m_Held.fetch_sub(bytes, std::memory_order_relaxed); }
    std::size_t Held() const noexcept { return m_Held.load(std::memory_order_relaxed); }
    std::size_t Limit() const noexcept { return m_Limit; }

private:
    const std::size_t m_Limit;
    std::atomic<std::size_t> m_Held{0};
};

// Where a reader that finds the budget spent gets it, and whom it tells what it holds of it: the
// core, which closes a connection that waits on its peer while it holds some (connection.cpp).
// Called on the reader's own thread, with no lock of the reader's held.
class BudgetRoom {
public:
    // Takes `bytes` of `budget`, making room for them where it is spent; false where none can be.
    virtual bool MakeRoom(RequestBudget& budget, std::size_t bytes) noexcept = 0;
    // What the reader now holds of the budget.
    virtual void Charged(std::size_t bytes) noexcept = 0;

protected:
    ~BudgetRoom() = default;
};

// Where a step's bytes come from, and what the look may ask of it without taking any: a socket
// (connection.cpp), or bytes a test hands in.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // What has come, up to `size` bytes, without waiting: how many, with `ec` would_block when
    // none has, eof when the peer has ended, else the system's error.
    virtual std::size_t Read(char* into, std::size_t size, beast::error_code& ec) = 0;
    // How many have come and are not read; nothing where it cannot say.
    virtual std::optional<std::size_t> Queued() const = 0;
    // A copy of up to `size` of those, left unread.
    virtual std::size_t Peek(char* into, std::size_t size) const = 0;
};

// One connection's. Its steps and the rest run on the connection's own thread, one at a time;
// Look() and Surrender() on any, at once with them.
class RequestReader final : private HeapCount {
public:
    enum class Step : std::uint8_t {
        kMore,     // what has come is read: step again once more comes (or the deadline passes)
        kAgain,    // a whole step's worth is read, more may be there: step again after the poller's other work
        kHead,     // the head is whole, a body to come: Continues() says whether its client waits to be told
        kDone,     // the request is whole: Take() it
        kRefused,  // the request ends here: Refusal() says how
    };
    // How a refused request is answered.
    struct Refused {
        int status = 0;  // 0: closed without an answer
        HttpRequest line;
        Ending ending = Ending::kAnnounced;
        bool inHead = false;  // before its head was whole
    };

    // `room`: where it gets budget that is spent (none: it is refused).
    explicit RequestReader(RequestBudget& budget, BudgetRoom* room = nullptr);
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;
    RequestReader& operator=(const RequestReader&) = delete;

    // The next request begins at `now`, with its first byte come (or in the buffer after the last
    // request). Before the connection is seen on its head.
    void Begin(Clock::time_point now);
    // One step: what has come, at most kStepBytes of it, read and parsed.
    Step Read(ByteSource& socket, Clock::time_point now);
    // The time by which the head, or the body, must be whole.
    Clock::time_point Deadline() const noexcept { return m_Deadline; }
    bool Continues() const noexcept { return m_Continues; }
    // The request read whole: what it holds is counted until it is gone (its charge on the budget
    // until Rest() or Release()).
    Message Take();
    const Refused& Refusal() const noexcept { return m_Refusal; }
    // Some of the next request came with the last one.
    bool HasMore() const noexcept { return m_Buffer.size() > 0; }
    // Between requests, none of the next in the buffer: its room beyond its own part goes back.
    void Rest();
    // No more requests (an event stream, or the connection's end): all it holds goes back.
    void Release();
    // How much of the shared budget it holds, and of the heap.
    std::size_t SharedBytes() const noexcept { return m_Shared.load(std::memory_order_relaxed); }
    std::size_t HeldBytes() const noexcept { return m_Held; }
    // Taken to make room in the budget for another, on any thread: what it holds of the budget
    // goes back at once, and it takes none again; its request ends unanswered at its next step.
    void Surrender() noexcept;

    // The core's look at a connection on a head or a body, on any thread: whether the request has
    // come whole, in the buffer and in `socket` together (a body of announced length; a chunked
    // body only once read), whatever the lag of its poller between steps. kBusy when a step took
    // bytes from the socket while it looked: what it saw then may miss them.
    Arrival Look(const ByteSource& socket) const;

private:
    enum class Phase : std::uint8_t { kIdle, kHead, kBody, kWhole, kRefused };
    // What the look sees, published after each step.
    enum class Seen : std::uint8_t {
        kNothing,  // nothing in hand (no request, or one refused)
        kHead,     // the first m_SeenHead bytes of a head in the buffer, the rest to come
        kBody,     // a body of announced length, m_SeenLeft bytes of it still to come
        kChunked,  // a chunked body, in hand only once read
        kWhole,
    };

    using Buffer = beast::basic_flat_buffer<Counted<char>>;

    Step HeadStep(ByteSource& socket, Clock::time_point now);
    Step BodyStep(ByteSource& socket, Clock::time_point now);
    // Reads into the buffer what has come, a step's worth at most, the buffer grown by what was
    // read (else `full`): the read's error, would_block when nothing has come, timeout when
    // nothing has come by the deadline; `whole`: it read a whole step's worth.
    beast::error_code Fill(ByteSource& socket, Clock::time_point now, beast::error_code full, bool& whole);
    // What a step waits for after a read that left its request unfinished.
    Step Unfinished(bool whole, Clock::time_point now, bool inHead);
    Step HeadFailed(beast::error_code ec);
    Step BodyFailed(beast::error_code ec);
    Step Refuse(int status, const HttpRequest& line, Ending ending);
    // Room in the buffer for `more` bytes beyond those in it, grown as a flat buffer grows; its
    // block is taken outside the publish mutex (it may have to make room in the budget), the
    // buffer moved into it under it. False when the block is refused.
    bool Room(std::size_t more);
    // The buffer's block given back, once it is empty and beyond the connection's own part.
    void Shrink();
    // HeapCount: every block of the buffer, the parsed head and the body, charged to the budget
    // beyond the connection's own part before it is taken.
    bool Take(std::size_t bytes) noexcept override;
    void Give(std::size_t bytes) noexcept override;
    // That `total` is charged to the budget.
    bool Charge(std::size_t total) noexcept;
    // The charge down to what is held beyond the connection's own part.
    void Settle() noexcept;
    // Of a chunked body, after a parse: whether its framing, the unparsed rest included, is within
    // its bounds; else `ec` says which it passed.
    bool FramingWithin(beast::error_code& ec) const;
    std::string_view Buffered() const;
    void Publish();
    void PublishLocked();
    Arrival LookAtHead(std::string& bytes, const ByteSource& socket) const;

    RequestBudget& m_Budget;
    BudgetRoom* const m_Room;
    std::size_t m_Held = 0;  // of the heap, by the buffer, the parser and the request taken from it
    // Taken from the budget for the request being read; given back by its own thread, or taken
    // away by another as it surrenders (then m_Seized).
    std::atomic<std::size_t> m_Shared{0};
    std::atomic<bool> m_Seized{false};
    // The buffer is changed (grown, moved, consumed) only under m_PublishMutex, so that the look
    // can copy a head from it; a read step writes beyond the bytes the look copies.
    Buffer m_Buffer{kReadBuffer, Counted<char>(this)};
    std::optional<Parser> m_Parser;
    Phase m_Phase = Phase::kIdle;
    bool m_Offered = false;       // every byte in the buffer has been offered to the parser
    std::size_t m_Parsed = 0;     // of a head: the bytes the parser took (kept in the buffer until it is whole)
    std::size_t m_Framing = 0;    // of a chunked body: the bytes read that are not its data
    std::size_t m_ChunkLeft = 0;  // of the chunk being read: its data still to come
    // While a body is parsed: where the bytes given to the parser begin, and where in them the next
    // chunk line begins (the line end of the data before it included).
    const char* m_PutStart = nullptr;
    std::size_t m_LineAt = 0;
    Clock::time_point m_Deadline;
    bool m_Continues = false;
    Refused m_Refusal;
    std::function<void(std::uint64_t, beast::string_view, beast::error_code&)> m_ChunkHeader;

    // A leaf: held to change the buffer and publish, and by the look to copy; never across a
    // read, a parse or a system call.
    mutable std::mutex m_PublishMutex;
    // Odd while a step may have taken bytes from the socket that it has not published.
    std::atomic<std::uint32_t> m_Steps{0};
    Seen m_Seen = Seen::kNothing;  // guarded by m_PublishMutex
    std::size_t m_SeenHead = 0;    // guarded by m_PublishMutex
    std::uint64_t m_SeenLeft = 0;  // guarded by m_PublishMutex
};

}  // namespace teka::detail::http_core

#endif  // TSRO_PLATFORM_REST_SRC_REQUEST_READER_H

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
// What requests hold in all, counted from their first read until they are freed (the read buffer,
// the parsed head with each field's block, the body, the request handed to a handler and its
// answer; each block at what malloc holds for it): every connection has its first 4 KB of its own,
// which a request of these services' clients fits, head (read within half of it first), body and
// answer; beyond that it comes from one budget of 8 MiB shared by every connection (about a
// hundred fat heads or bodies at once), taken in units of 4 KB before the block is. So 4,096
// connections hold at most 4,096 x 4 KB + 8 MiB of requests, however many fields their heads have
// (at most kMaxFields), beside what connections taken for the budget hold until their pollers free
// it and what answers, which are never refused, hold past it where it has no room (a kilobyte or
// so each: the answers of these services are small). A request that finds the budget spent takes
// it from a connection that waits on its peer while it holds some, else from one above its fair
// share that the gateway does not yet work on, which is closed as for room (BudgetRoom); only
// where none can give is it refused as too large (431 for a head, 413 for a body).
constexpr std::size_t kOwnRequestBytes = 4 * 1024;
constexpr std::size_t kSharedRequestBytes = 8 * 1024 * 1024;
// What one step reads at most: a quarter of a head of the limit, a few hundred microseconds of a
// loaded poller's time, however fast its peer sends.
constexpr std::size_t kStepBytes = 16 * 1024;
constexpr std::size_t kMaxChunkLine = 4 * 1024;
constexpr std::size_t kMaxFraming = 16 * 1024;
// For a whole head from its first byte; for a whole body from the end of its head.
constexpr auto kReadTimeout = std::chrono::seconds(5);

// The room for requests beyond each connection's own part, shared by all of them; and the count of
// every block the requests hold, their own parts included.
class RequestBudget {
public:
    explicit RequestBudget(std::size_t bytes) noexcept : m_Limit(bytes) {}
    // False when `bytes` more would leave less than `keep` of the limit.
    bool Take(std::size_t bytes, std::size_t keep = 0) noexcept;
    // Taken past the limit if need be.
    void Force(std::size_t bytes) noexcept { m_Live.fetch_add(bytes, std::memory_order_relaxed); }
    void Give(std::size_t bytes) noexcept { m_Live.fetch_sub(bytes, std::memory_order_relaxed); }
    // The charge of a reader taken for another: out of the room at once, counted until its memory
    // goes (Unseize).
    void Seize(std::size_t bytes) noexcept;
    void Unseize(std::size_t bytes) noexcept { m_Seized.fetch_sub(bytes, std::memory_order_relaxed); }
    // What the readers are charged, those taken for another included; and of that, what counts
    // against the limit.
    std::size_t Held() const noexcept { return Live() + m_Seized.load(std::memory_order_relaxed); }
    std::size_t Live() const noexcept { return m_Live.load(std::memory_order_relaxed); }
    std::size_t Limit() const noexcept { return m_Limit; }
    // Every block of every request, as malloc holds it.
    std::size_t Heap() const noexcept { return m_Heap.load(std::memory_order_relaxed); }
    void Count(std::size_t bytes) noexcept { m_Heap.fetch_add(bytes, std::memory_order_relaxed); }
    void Uncount(std::size_t bytes) noexcept { m_Heap.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    const std::size_t m_Limit;
    // Counts only, each changed whole by one atomic step: no order with other memory is needed.
    std::atomic<std::size_t> m_Live{0};
    std::atomic<std::size_t> m_Seized{0};
    std::atomic<std::size_t> m_Heap{0};
};

// Where a reader gets budget, and whom it tells what it holds of it: the core, which keeps a fair
// share for one more where a charge would take it past its own, and closes a connection that
// waits on its peer while it holds some where the budget is spent (connection.cpp). Called on the
// thread that holds the reader's connection, with no lock of the reader's held.
class BudgetRoom {
public:
    // Takes `bytes` more of `budget` for a reader that holds `held` of it, making room for them
    // where there is none, and tells what the reader then holds; false where none can be made.
    virtual bool MakeRoom(RequestBudget& budget, std::size_t bytes, std::size_t held) noexcept = 0;
    // What the reader now holds of the budget, where it changed otherwise.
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
        explicit Refused(const Counted<char>& kept) : line(kept) {}
        int status = 0;  // 0: closed without an answer
        RequestLine line;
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
    // The request read whole: what it holds is counted until it is gone, and its charge on the
    // budget given back by Settle() once it is.
    Message Take();
    // The allocator of what a request read whole takes besides (the request handed to a handler,
    // its decoded path, its refusal's line, its answer): counted at once on the same count, charged
    // past the budget where it has no room, never refused and closing no one for it, on whichever
    // thread holds the connection (one at a time).
    Counted<char> Kept() noexcept { return Counted<char>(&m_Kept); }
    const Refused& Refusal() const noexcept { return m_Refusal; }
    // Some of the next request came with the last one.
    bool HasMore() const noexcept { return m_Buffer.size() > 0; }
    // Between requests, none of the next in the buffer: its block beyond its own part goes back.
    void Rest();
    // No more requests (an event stream, or the connection's end): all it holds goes back.
    void Release();
    // Blocks of what it handed on were freed: its charge down to what it still holds.
    void Settle() noexcept;
    // How much of the shared budget it holds (taken for another: until it releases), and of the heap.
    std::size_t SharedBytes() const noexcept {
        return m_Shared.load(std::memory_order_relaxed) + m_Surrendered.load(std::memory_order_relaxed);
    }
    std::size_t HeldBytes() const noexcept { return m_Held; }
    // Taken to make room in the budget for another, on any thread: what it holds of the budget
    // leaves the room at once (still counted until its memory goes, at Release()), and it takes
    // none again; its request ends unanswered at its next step.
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
    // `m_Refusal.line` set before.
    Step Refuse(int status, Ending ending);
    // Room in the buffer for `more` bytes beyond those in it, grown as a flat buffer grows; its
    // block is taken outside the publish mutex (it may have to make room in the budget), the
    // buffer moved into it under it. False when the block is refused.
    bool Room(std::size_t more);
    // The buffer's block given back, and its charge, once it is empty and beyond the connection's
    // own part.
    void Shrink();
    // HeapCount: every block of the buffer, the parsed head and the body, charged to the budget
    // beyond the connection's own part before it is taken.
    bool Take(std::size_t bytes) noexcept override;
    void Give(std::size_t bytes) noexcept override;
    // The same for a block that is not refused, past the budget if need be.
    void Force(std::size_t bytes) noexcept;
    // That `total` is charged to the budget; `force`: past it where it has no room.
    bool Charge(std::size_t total, bool force = false) noexcept;
    // A charge taken out of the room, to be given back as the reader's memory goes.
    void Seized(std::size_t bytes) noexcept;
    // The count of what a request read whole takes besides its reader's blocks.
    struct KeptCount final : HeapCount {
        explicit KeptCount(RequestReader& of) : reader(of) {}
        bool Take(std::size_t bytes) noexcept override {
            reader.Force(bytes);
            return true;
        }
        void Give(std::size_t bytes) noexcept override { reader.Give(bytes); }
        RequestReader& reader;
    };
    // Of a chunked body, after a parse: whether its framing, the unparsed rest included, is within
    // its bounds; else `ec` says which it passed.
    bool FramingWithin(beast::error_code& ec) const;
    std::string_view Buffered() const;
    void Publish();
    void PublishLocked();
    Arrival LookAtHead(std::string& bytes, const ByteSource& socket) const;

    RequestBudget& m_Budget;
    BudgetRoom* const m_Room;
    // Of the heap, by the buffer, the parser, the request taken from it and what it was handed on in
    // (on the thread that holds the connection).
    std::size_t m_Held = 0;
    // Taken from the budget for the request; given back by the thread that holds the connection,
    // or taken out of the room by another as it surrenders (then m_Seized), into m_Surrendered.
    std::atomic<std::size_t> m_Shared{0};
    std::atomic<std::size_t> m_Surrendered{0};
    std::atomic<bool> m_Seized{false};
    KeptCount m_Kept{*this};  // before every member whose blocks it counts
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
    Refused m_Refusal{Kept()};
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

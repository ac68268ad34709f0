// A connection's requests read in bounded steps, and what the core's look sees of them
// (request_reader.h).
#include "request_reader.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <cstring>
#include <memory>
#include <new>

namespace teka::detail::http_core {

namespace {
namespace asio = boost::asio;

// A look that found a step under way as it ended looks again this often, at once, before it
// calls the connection busy.
constexpr int kLookTries = 2;
// What a head's first reads take at most.
constexpr std::size_t kHeadFirst = kOwnRequestBytes / 2;
// The budget is charged in these: the blocks of a head's fields are small and many, and each charge
// is told to the core.
constexpr std::size_t kChargeUnit = 4 * 1024;

// What `held` needs of the budget beyond the connection's own part, in whole units.
std::size_t Beyond(std::size_t held) {
    return held > kOwnRequestBytes ? (held - kOwnRequestBytes + kChargeUnit - 1) / kChargeUnit * kChargeUnit : 0;
}
}  // namespace

bool RequestBudget::Take(std::size_t bytes, std::size_t keep) noexcept {
    const std::size_t limit = m_Limit - std::min(keep, m_Limit);
    std::size_t held = m_Live.load(std::memory_order_relaxed);
    do {
        // Answers may have taken it past the limit.
        if (held > limit || bytes > limit - held) return false;
    } while (!m_Live.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

void RequestBudget::Seize(std::size_t bytes) noexcept {
    m_Seized.fetch_add(bytes, std::memory_order_relaxed);
    m_Live.fetch_sub(bytes, std::memory_order_relaxed);
}

RequestReader::RequestReader(RequestBudget& budget, BudgetRoom* room) : m_Budget(budget), m_Room(room) {
    // A chunk line's length, from where it begins (the line end of the data before it included)
    // to its own line end; the next begins after its data.
    m_ChunkHeader = [this](std::uint64_t size, beast::string_view extensions, beast::error_code& ec) {
        const auto end = static_cast<std::size_t>(extensions.data() - m_PutStart) + extensions.size() + 2;
        if (end > m_LineAt + kMaxChunkLine) {
            ec = http::error::bad_chunk;
            return;
        }
        m_LineAt = end + static_cast<std::size_t>(size);
    };
}

// What its buffer and parser hold is given back as they go, after this.
RequestReader::~RequestReader() {
    m_Budget.Give(m_Shared.exchange(0));
    m_Budget.Unseize(m_Surrendered.exchange(0));
}

void RequestReader::Begin(Clock::time_point now) {
    m_Parser.emplace(static_cast<HeapCount*>(this));
    Limit(*m_Parser);
    // The head alone first: its body is charged to the budget before a byte of it is taken.
    m_Parser->eager(false);
    m_Parser->on_chunk_header(m_ChunkHeader);
    m_Phase = Phase::kHead;
    m_Offered = m_Buffer.size() == 0;
    m_Parsed = 0;
    m_Framing = 0;
    m_ChunkLeft = 0;
    m_Deadline = now + kReadTimeout;
    m_Continues = false;
    m_Refusal.status = 0;
    m_Refusal.inHead = false;
    Publish();
}

RequestReader::Step RequestReader::Read(ByteSource& socket, Clock::time_point now) {
    // Odd from before the step takes bytes until what it took is published.
    m_Steps.fetch_add(1, std::memory_order_seq_cst);
    Step step = Step::kRefused;
    if (m_Phase == Phase::kHead) {
        step = HeadStep(socket, now);
    } else if (m_Phase == Phase::kBody) {
        step = BodyStep(socket, now);
    }
    {
        std::lock_guard lock(m_PublishMutex);
        PublishLocked();
    }
    m_Steps.fetch_add(1, std::memory_order_release);
    return step;
}

beast::error_code RequestReader::Fill(ByteSource& socket, Clock::time_point now, beast::error_code full, bool& whole) {
    // Read beside the buffer: its block grows by what came, not by a step's worth, so that a
    // request that fits the connection's own part holds no more than that.
    thread_local const std::unique_ptr<char[]> scratch(new char[kStepBytes]);
    beast::error_code ec;
    std::size_t taken = 0;  // by this step
    for (;;) {
        // A head is read within half the connection's own part first (the rest for what the parser
        // keeps of it): what came with it beyond that is its body's, and charged as the body. A
        // head that needs more takes the rest of a step's worth in the same step.
        const std::size_t size = m_Buffer.size();
        const bool first = m_Phase == Phase::kHead && size < kHeadFirst;
        const std::size_t want = std::min(first ? kHeadFirst - size : kStepBytes - taken, kReadBuffer - size);
        if (want == 0) return taken > 0 ? ec : full;
        const std::size_t got = socket.Read(scratch.get(), want, ec);
        whole = got == want;
        if (got > 0) {
            if (!Room(got)) return full;
            asio::mutable_buffer into;
            {
                std::lock_guard lock(m_PublishMutex);
                into = m_Buffer.prepare(got);
            }
            // Beyond the bytes the look copies.
            std::memcpy(into.data(), scratch.get(), got);
            std::lock_guard lock(m_PublishMutex);
            m_Buffer.commit(got);
        }
        // Nothing more come after the first part: that part is what the step read.
        if (got == 0 && taken > 0 && ec == asio::error::would_block) ec = {};
        taken += got;
        if (!first || !whole || Buffered().find("\r\n\r\n") != std::string_view::npos) break;
    }
    if (ec == asio::error::would_block && now >= m_Deadline) ec = beast::error::timeout;
    return ec;
}

RequestReader::Step RequestReader::Unfinished(bool whole, Clock::time_point now, bool inHead) {
    // Whatever has come, every step past the deadline ends it.
    if (now >= m_Deadline) return inHead ? HeadFailed(beast::error::timeout) : BodyFailed(beast::error::timeout);
    return whole ? Step::kAgain : Step::kMore;
}

// The head stays in the buffer, whole from its first byte, until the parser has it all: the look
// sees every line of it, those the parser has taken too.
RequestReader::Step RequestReader::HeadStep(ByteSource& socket, Clock::time_point now) {
    beast::error_code ec;
    bool whole = false;
    if (m_Offered) {
        ec = Fill(socket, now, http::error::buffer_overflow, whole);
        if (ec == asio::error::would_block) return Step::kMore;
        if (ec) return HeadFailed(ec);
    }
    m_Offered = true;
    const std::string_view unparsed = Buffered().substr(m_Parsed);
    try {
        m_Parsed += m_Parser->put(asio::buffer(unparsed.data(), unparsed.size()), ec);
    } catch (const std::bad_alloc&) {
        // A block of its head found no room, in the connection's own part or in the budget.
        ec = http::error::header_limit;
    }
    // The parser bounds what it has not taken yet; the head's bound counts from its first byte.
    if (ec == http::error::need_more && m_Buffer.size() >= Listener::kMaxHead) ec = http::error::header_limit;
    if (!ec && m_Parsed > Listener::kMaxHead) ec = http::error::header_limit;
    if (ec == http::error::need_more) return Unfinished(whole, now, true);
    if (ec) return HeadFailed(ec);
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.consume(m_Parsed);
    }
    m_Parsed = 0;
    m_Offered = m_Buffer.size() == 0;
    Shrink();
    if (m_Parser->is_done()) {
        m_Phase = Phase::kWhole;
        return Step::kDone;
    }
    m_Continues = m_Parser->get()[http::field::expect] == "100-continue";
    // A body of known length is reserved whole before a byte of it is taken (the parser's own
    // reserve then finds it there). A client that asked whether to send its body is told no at
    // once: a body sent into the closing connection could have its answer lost in the reset.
    if (const auto length = m_Parser->content_length()) {
        try {
            m_Parser->get().body().reserve(static_cast<std::size_t>(*length));
        } catch (const std::bad_alloc&) {
            RequestLineOf(m_Parser->get(), m_Refusal.line);
            return Refuse(413, Ending::kAnnounced);
        }
    }
    // What the head's bytes took beyond the connection's own part while they were parsed goes back.
    Settle();
    // A body has, from the end of its head, the time a whole head has, however it trickles in.
    m_Deadline = now + kReadTimeout;
    m_Phase = Phase::kBody;
    m_Parser->eager(true);
    return Step::kHead;
}

RequestReader::Step RequestReader::BodyStep(ByteSource& socket, Clock::time_point now) {
    beast::error_code ec;
    bool whole = false;
    if (m_Offered) {
        // Full of what the parser cannot take yet, it is the last chunk's trailers (a chunk line
        // that long was refused at its bound).
        ec = Fill(socket, now, http::error::body_limit, whole);
        if (ec == asio::error::would_block) return Step::kMore;
        if (ec) return BodyFailed(ec);
    }
    m_Offered = true;
    const std::string_view unparsed = Buffered();
    const bool chunked = m_Parser->chunked();
    m_PutStart = unparsed.data();
    m_LineAt = m_ChunkLeft;
    const std::size_t before = m_Parser->get().body().size();
    std::size_t used = 0;
    try {
        used = m_Parser->put(asio::buffer(unparsed.data(), unparsed.size()), ec);
    } catch (const std::bad_alloc&) {
        // A chunked body's growth, or a trailer, found no room.
        return BodyFailed(http::error::body_limit);
    }
    const std::size_t data = m_Parser->get().body().size() - before;
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.consume(used);
    }
    Shrink();
    if (chunked) {
        m_Framing += used - std::min(used, data);
        m_ChunkLeft = m_LineAt > used ? m_LineAt - used : 0;
    }
    // The parser takes what it can of a body and asks for no more: it is done or it is not.
    if (!ec && !m_Parser->is_done()) ec = http::error::need_more;
    if ((!ec || ec == http::error::need_more) && chunked) FramingWithin(ec);
    if (ec == http::error::need_more) return Unfinished(whole, now, false);
    if (ec) return BodyFailed(ec);
    m_Phase = Phase::kWhole;
    return Step::kDone;
}

bool RequestReader::FramingWithin(beast::error_code& ec) const {
    const std::string_view rest = Buffered();
    // A line that cannot end within its bound (past the line end of the data before it).
    if (rest.size() >= kMaxChunkLine && rest.find('\n', 2) == std::string_view::npos) {
        ec = http::error::bad_chunk;
        return false;
    }
    if (m_Framing + rest.size() > kMaxFraming) {
        ec = http::error::body_limit;
        return false;
    }
    return true;
}

RequestReader::Step RequestReader::HeadFailed(beast::error_code ec) {
    // The buffer begins with the head, whole as far as it came.
    const std::string_view head = Buffered();
    RequestLineOf(head, m_Refusal.line);
    int status = 400;
    Ending ending = Ending::kAnnounced;
    if (ec == beast::error::timeout) {
        // A request line that never ended is closed silently, a head cut short answered.
        status = head.find('\n') == std::string_view::npos ? 0 : 408;
    } else if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        status = 431;
    } else if (ec == http::error::body_limit) {
        // Refused whether or not it asked to send its body: no "100 Continue" before the 413.
        status = 413;
    } else if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
               ec == asio::error::operation_aborted) {
        status = 0;
    } else {
        ending = Ending::kQuiet;
    }
    Refuse(status, ending);
    m_Refusal.inHead = true;
    return Step::kRefused;
}

RequestReader::Step RequestReader::BodyFailed(beast::error_code ec) {
    int status = 400;
    if (ec == http::error::body_limit) {
        status = 413;
    } else if (ec == http::error::header_limit) {
        status = 431;  // trailers past the fields' bound
    } else if (ec == beast::error::timeout) {
        status = 408;
    } else if (ec == asio::error::eof || ec == asio::error::connection_reset) {
        status = 0;
    }
    RequestLineOf(m_Parser->get(), m_Refusal.line);
    return Refuse(status, Ending::kAnnounced);
}

RequestReader::Step RequestReader::Refuse(int status, Ending ending) {
    m_Phase = Phase::kRefused;
    // One that surrendered its budget is closed as for room, unanswered.
    m_Refusal.status = m_Seized.load(std::memory_order_relaxed) ? 0 : status;
    m_Refusal.ending = ending;
    m_Refusal.inHead = false;
    // What it parsed goes at once, not with the answer, and its charge with it.
    m_Parser.reset();
    Settle();
    return Step::kRefused;
}

Message RequestReader::Take() {
    Message message = m_Parser->release();
    m_Parser.reset();
    m_Phase = Phase::kIdle;
    return message;
}

void RequestReader::Rest() {
    if (m_Buffer.size() == 0) Shrink();
}

void RequestReader::Release() {
    m_Parser.reset();
    m_Phase = Phase::kIdle;
    Free(m_Refusal.line.method);
    Free(m_Refusal.line.path);
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.clear();
        m_Buffer.shrink_to_fit();
    }
    Settle();
    // Its memory gone, what was taken for another goes back too.
    m_Budget.Unseize(m_Surrendered.exchange(0));
    m_Seized.store(false);
    Publish();
}

bool RequestReader::Room(std::size_t more) {
    const std::size_t size = m_Buffer.size();
    if (m_Buffer.capacity() - size >= more) return true;
    Buffer grown(kReadBuffer, Counted<char>(this));
    try {
        grown.reserve(std::min(kReadBuffer, std::max(2 * size, size + more)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The old block goes after the lock.
    std::lock_guard lock(m_PublishMutex);
    grown.commit(asio::buffer_copy(grown.prepare(size), m_Buffer.data()));
    swap(m_Buffer, grown);
    return true;
}

void RequestReader::Shrink() {
    if (m_Buffer.size() > 0 || m_Buffer.capacity() <= kOwnRequestBytes) return;
    {
        // Empty, it takes no new block.
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.shrink_to_fit();
    }
    Settle();
}

bool RequestReader::Take(std::size_t bytes) noexcept {
    const std::size_t held = m_Held + bytes;
    if (held > kOwnRequestBytes && !Charge(Beyond(held))) return false;
    m_Held = held;
    m_Budget.Count(bytes);
    return true;
}

void RequestReader::Force(std::size_t bytes) noexcept {
    m_Held += bytes;
    m_Budget.Count(bytes);
    if (m_Held > kOwnRequestBytes) Charge(Beyond(m_Held), true);
}

void RequestReader::Give(std::size_t bytes) noexcept {
    m_Held -= bytes;
    m_Budget.Uncount(bytes);
}

// Against a surrender on another thread: whichever of the two takes the charge out of m_Shared
// moves it out of the room, and one that took more after it moves that too.
bool RequestReader::Charge(std::size_t total, bool force) noexcept {
    std::size_t charged = m_Shared.load();
    if (total <= charged) return true;
    if (m_Seized.load()) {
        // Never refused, it is counted as what it held when it was taken, until its memory goes.
        const std::size_t surrendered = m_Surrendered.load();
        if (force && total > surrendered) Seized(total - surrendered);
        return false;
    }
    const std::size_t more = total - charged;
    // One that is never refused takes what room there is, else is charged past it: it closes no
    // one for it.
    bool told = false;
    if (force) {
        if (!m_Budget.Take(more)) m_Budget.Force(more);
    } else if (m_Room != nullptr) {
        if (!m_Room->MakeRoom(m_Budget, more, charged)) return false;
        told = true;
    } else if (!m_Budget.Take(more)) {
        return false;
    }
    charged = m_Shared.fetch_add(more) + more;
    if (m_Seized.load()) {
        Seized(m_Shared.exchange(0));
        return false;
    }
    if (!told && m_Room != nullptr) m_Room->Charged(charged);
    return true;
}

void RequestReader::Seized(std::size_t bytes) noexcept {
    m_Budget.Seize(bytes);
    m_Surrendered.fetch_add(bytes);
}

void RequestReader::Settle() noexcept {
    const std::size_t need = Beyond(m_Held);
    std::size_t charged = m_Shared.load();
    while (charged > need && !m_Shared.compare_exchange_weak(charged, need)) {
    }
    if (charged <= need) return;
    m_Budget.Give(charged - need);
    if (m_Room != nullptr) m_Room->Charged(need);
}

void RequestReader::Surrender() noexcept {
    m_Seized.store(true);
    Seized(m_Shared.exchange(0));
}

std::string_view RequestReader::Buffered() const {
    const auto data = m_Buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

void RequestReader::Publish() {
    m_Steps.fetch_add(1, std::memory_order_seq_cst);
    {
        std::lock_guard lock(m_PublishMutex);
        PublishLocked();
    }
    m_Steps.fetch_add(1, std::memory_order_release);
}

void RequestReader::PublishLocked() {
    m_SeenHead = 0;
    m_SeenLeft = 0;
    switch (m_Phase) {
        case Phase::kHead:
            m_Seen = Seen::kHead;
            m_SeenHead = m_Buffer.size();
            break;
        case Phase::kBody:
            if (const auto left = m_Parser->content_length_remaining()) {
                // Less what came with the head and is not parsed yet.
                m_SeenLeft = *left - std::min<std::uint64_t>(*left, m_Buffer.size());
                m_Seen = m_SeenLeft == 0 ? Seen::kWhole : Seen::kBody;
            } else {
                m_Seen = Seen::kChunked;
            }
            break;
        case Phase::kWhole:
            m_Seen = Seen::kWhole;
            break;
        default:
            m_Seen = Seen::kNothing;
    }
}

// Sound whatever the poller does meanwhile: a step's bytes are either still in the socket or
// published before the count of steps is even again, and between steps nothing else takes
// bytes from the socket. So what the look saw with the count even and unchanged across it is
// what had come; with a step under way it may miss what that step took, and it says busy.
Arrival RequestReader::Look(const ByteSource& socket) const {
    thread_local std::string bytes;
    for (int tries = 0; tries < kLookTries; ++tries) {
        const std::uint32_t steps = m_Steps.load(std::memory_order_acquire);
        if (steps % 2 != 0) return Arrival::kBusy;
        Seen seen = Seen::kNothing;
        std::uint64_t left = 0;
        {
            std::lock_guard lock(m_PublishMutex);
            seen = m_Seen;
            left = m_SeenLeft;
            // As much as the buffer holds: a step under way may have taken a whole head out of it
            // since it published, and the look then says busy.
            if (seen == Seen::kHead) bytes.assign(Buffered().data(), std::min(m_SeenHead, m_Buffer.size()));
        }
        // A request read whole stays in hand until its connection moves on.
        if (seen == Seen::kWhole) return Arrival::kInHand;
        Arrival arrival = Arrival::kWaits;
        if (seen == Seen::kBody) {
            const auto queued = socket.Queued();
            arrival = queued && *queued >= left ? Arrival::kInHand : Arrival::kWaits;
        } else if (seen == Seen::kHead) {
            arrival = LookAtHead(bytes, socket);
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (m_Steps.load(std::memory_order_acquire) == steps) return arrival;
    }
    return Arrival::kBusy;
}

Arrival RequestReader::LookAtHead(std::string& bytes, const ByteSource& socket) const {
    // The rest of the head, as far as a head may go, from the socket; its body only counted.
    const std::size_t have = bytes.size();
    if (have >= Listener::kMaxHead) return Arrival::kWaits;
    thread_local const std::unique_ptr<char[]> peek(new char[Listener::kMaxHead]);
    bytes.append(peek.get(), socket.Peek(peek.get(), Listener::kMaxHead - have));
    const auto length = RequestLength(bytes);
    if (!length) return Arrival::kWaits;
    if (bytes.size() >= *length) return Arrival::kInHand;
    const auto queued = socket.Queued();
    return queued && have + *queued >= *length ? Arrival::kInHand : Arrival::kWaits;
}

}  // namespace teka::detail::http_core

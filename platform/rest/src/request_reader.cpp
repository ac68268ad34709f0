// A connection's requests read in bounded steps, and what the core's look sees of them
// (request_reader.h).
#include "request_reader.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>

namespace teka::detail::http_core {

namespace {
namespace asio = boost::asio;

// A look that found a step under way as it ended looks again this often, at once, before it
// calls the connection busy.
constexpr int kLookTries = 2;

// The request line as the head gave it, for the count of a refusal.
std::string RequestLine(const http::request<http::string_body>& message) {
    return std::string(View(message.method_string())) + " " + std::string(View(message.target())) + "\r\n";
}
}  // namespace

bool RequestBudget::Take(std::size_t bytes) noexcept {
    std::size_t held = m_Held.load(std::memory_order_relaxed);
    do {
        if (bytes > m_Limit - held) return false;
    } while (!m_Held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

RequestReader::RequestReader(RequestBudget& budget) : m_Budget(budget) {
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

RequestReader::~RequestReader() { GiveShared(); }

void RequestReader::Begin(Clock::time_point now) {
    m_Parser.emplace();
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
    m_Line.clear();
    m_Continues = false;
    m_Refusal = {};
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

beast::error_code RequestReader::Fill(ByteSource& socket, Clock::time_point now, beast::error_code full) {
    if (m_Buffer.size() >= m_Buffer.max_size() && !Grow()) return full;
    asio::mutable_buffer into;
    {
        std::lock_guard lock(m_PublishMutex);
        into = m_Buffer.prepare(std::min(kStepBytes, m_Buffer.max_size() - m_Buffer.size()));
    }
    // Beyond the bytes the look copies.
    beast::error_code ec;
    const std::size_t got = socket.Read(static_cast<char*>(into.data()), into.size(), ec);
    std::lock_guard lock(m_PublishMutex);
    m_Buffer.commit(got);
    if (ec == asio::error::would_block && now >= m_Deadline) ec = beast::error::timeout;
    return ec;
}

// The head stays in the buffer, whole from its first byte, until the parser has it all: the look
// sees every line of it, those the parser has taken too.
RequestReader::Step RequestReader::HeadStep(ByteSource& socket, Clock::time_point now) {
    beast::error_code ec;
    if (m_Offered) {
        ec = Fill(socket, now, http::error::buffer_overflow);
        if (ec == asio::error::would_block) return Step::kMore;
        if (ec) return HeadFailed(ec);
    }
    m_Offered = true;
    const std::string_view unparsed = Buffered().substr(m_Parsed);
    m_Parsed += m_Parser->put(asio::buffer(unparsed.data(), unparsed.size()), ec);
    // The parser bounds what it has not taken yet; the head's bound counts from its first byte.
    if (ec == http::error::need_more && m_Buffer.size() >= Listener::kMaxHead) ec = http::error::header_limit;
    if (!ec && m_Parsed > Listener::kMaxHead) ec = http::error::header_limit;
    if (ec == http::error::need_more) {
        return now >= m_Deadline ? HeadFailed(beast::error::timeout) : Step::kAgain;
    }
    if (ec) return HeadFailed(ec);
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.consume(m_Parsed);
    }
    m_Parsed = 0;
    m_Offered = m_Buffer.size() == 0;
    if (m_Parser->is_done()) {
        m_Phase = Phase::kWhole;
        return Step::kDone;
    }
    m_Line = RequestLine(m_Parser->get());
    m_Continues = m_Parser->get()[http::field::expect] == "100-continue";
    // The parser reserves a body of known length whole at its first byte: charged before. A
    // client that asked whether to send its body is told no at once: a body sent into the
    // closing connection could have its answer lost in the reset.
    if (const auto length = m_Parser->content_length(); length && !TakeShared(static_cast<std::size_t>(*length))) {
        return Refuse(413, RequestLineOf(m_Line), Ending::kRefused);
    }
    // A body has, from the end of its head, the time a whole head has, however it trickles in.
    m_Deadline = now + kReadTimeout;
    m_Phase = Phase::kBody;
    m_Parser->eager(true);
    return Step::kHead;
}

RequestReader::Step RequestReader::BodyStep(ByteSource& socket, Clock::time_point now) {
    beast::error_code ec;
    if (m_Offered) {
        // Full of what the parser cannot take yet, it is the last chunk's trailers (a chunk line
        // that long was refused at its bound).
        ec = Fill(socket, now, http::error::body_limit);
        if (ec == asio::error::would_block) return Step::kMore;
        if (ec) return BodyFailed(ec);
    }
    m_Offered = true;
    const std::string_view unparsed = Buffered();
    const bool chunked = m_Parser->chunked();
    m_PutStart = unparsed.data();
    m_LineAt = m_ChunkLeft;
    const std::size_t before = m_Parser->get().body().size();
    const std::size_t used = m_Parser->put(asio::buffer(unparsed.data(), unparsed.size()), ec);
    const std::size_t data = m_Parser->get().body().size() - before;
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.consume(used);
    }
    if (chunked) {
        m_Framing += used - std::min(used, data);
        m_ChunkLeft = m_LineAt > used ? m_LineAt - used : 0;
    }
    // The parser takes what it can of a body and asks for no more: it is done or it is not.
    if (!ec && !m_Parser->is_done()) ec = http::error::need_more;
    if (!ec || ec == http::error::need_more) {
        if (!TakeShared()) {
            ec = http::error::body_limit;
        } else if (chunked) {
            FramingWithin(ec);
        }
    }
    if (ec == http::error::need_more) {
        return now >= m_Deadline ? BodyFailed(beast::error::timeout) : Step::kAgain;
    }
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
    const HttpRequest line = RequestLineOf(head);
    int status = 400;
    Ending ending = Ending::kRefused;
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
    Refuse(status, line, ending);
    m_Refusal.inHead = true;
    return Step::kRefused;
}

RequestReader::Step RequestReader::BodyFailed(beast::error_code ec) {
    int status = 400;
    if (ec == http::error::body_limit) {
        status = 413;
    } else if (ec == beast::error::timeout) {
        status = 408;
    } else if (ec == asio::error::eof || ec == asio::error::connection_reset) {
        status = 0;
    }
    return Refuse(status, RequestLineOf(m_Line), Ending::kRefused);
}

RequestReader::Step RequestReader::Refuse(int status, const HttpRequest& line, Ending ending) {
    m_Phase = Phase::kRefused;
    m_Refusal.status = status;
    m_Refusal.line = line;
    m_Refusal.ending = ending;
    m_Refusal.inHead = false;
    return Step::kRefused;
}

http::request<http::string_body> RequestReader::Take() {
    auto message = m_Parser->release();
    m_Parser.reset();
    m_Phase = Phase::kIdle;
    return message;
}

void RequestReader::Rest() {
    if (m_Buffer.size() > 0) return;
    GiveShared();
    std::lock_guard lock(m_PublishMutex);
    if (m_Buffer.capacity() > kOwnRequestBytes) m_Buffer.shrink_to_fit();
    m_Buffer.max_size(kOwnRequestBytes);
}

void RequestReader::Release() {
    GiveShared();
    m_Parser.reset();
    m_Phase = Phase::kIdle;
    {
        std::lock_guard lock(m_PublishMutex);
        m_Buffer.clear();
        m_Buffer.shrink_to_fit();
        m_Buffer.max_size(kOwnRequestBytes);
    }
    Publish();
}

bool RequestReader::Grow() {
    if (m_Buffer.max_size() >= kReadBuffer || !m_Budget.Take(kReadBuffer - kOwnRequestBytes)) return false;
    m_Shared += kReadBuffer - kOwnRequestBytes;
    std::lock_guard lock(m_PublishMutex);
    m_Buffer.max_size(kReadBuffer);
    return true;
}

bool RequestReader::TakeShared(std::size_t reserving) {
    const std::size_t holds = m_Buffer.capacity() + (m_Parser ? m_Parser->get().body().capacity() : 0) + reserving;
    const std::size_t beyond = holds > kOwnRequestBytes ? holds - kOwnRequestBytes : 0;
    if (beyond <= m_Shared) return true;
    if (!m_Budget.Take(beyond - m_Shared)) return false;
    m_Shared = beyond;
    return true;
}

void RequestReader::GiveShared() {
    m_Budget.Give(m_Shared);
    m_Shared = 0;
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

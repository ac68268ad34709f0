// Status texts, target decoding and the bytes of answers and refusals (http_codec.h).
#include "http_codec.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include <cstdio>
#include <set>
#include <utility>

namespace teka::detail::http_core {

constexpr std::size_t kMaxTarget = 8192;  // a longer request target is answered 414
// In the event stream format a line starting with a colon is a comment, so clients skip the
// greeting. It is passed on as a C string: 14 bytes, without the terminating zero.
constexpr char kGreeting[] = ": subscribed\n\n";

// The reason phrases clients have always seen; any other status reads "Internal Server Error".
constexpr std::pair<int, const char*> kStatusTexts[] = {
    {100, "Continue"},
    {101, "Switching Protocol"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choice"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {306, "unused"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// A linear search. 500 has no entry of its own and gets its phrase from the fallback.
const char* StatusText(int status) {
    for (const auto& [code, text] : kStatusTexts) {
        if (code == status) return text;
    }
    return "Internal Server Error";
}

// The size goes out in hex without padding: the 14-byte greeting becomes "e\r\n", its text,
// "\r\n". Empty data would give "0\r\n\r\n", which ends a chunked body, so an event must not be
// empty.
std::string Chunk(std::string_view data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    std::string chunk(size);
    chunk.append(data);
    chunk += "\r\n";
    return chunk;
}

// The headers in the order clients have always seen them, into one block.
void Serialize(const HttpResponse& response, bool head, Ending ending, CountedText& out) {
    // The longest phrases have 31 characters, which makes 47 bytes with the terminating zero. A
    // phrase too long for the buffer would be cut and lose its line end.
    char status[64];
    std::snprintf(status, sizeof status, "HTTP/1.1 %d %s\r\n", response.status, StatusText(response.status));
    char length[48];
    // Taken from the body even when `head` keeps it from being sent, so that a HEAD answer
    // announces the length.
    std::snprintf(length, sizeof length, "Content-Length: %zu\r\n", response.body.size());
    const bool body = !head && !response.stream;
    // One block up front, 256 bytes of it for the status line and fixed headers, so that the
    // appends below need not grow `out` step by step. A count that refuses the block makes this
    // throw std::bad_alloc.
    out.reserve(out.size() + 256 + response.contentType.size() + (body ? response.body.size() : 0));
    out += status;
    if (head) out += "Accept-Ranges: bytes\r\n";
    if (response.stream) out += "Cache-Control: no-cache\r\n";
    if (ending == Ending::kAnnounced) out += "Connection: close\r\n";
    if (!response.stream) out += length;
    if (!response.contentType.empty()) {
        out += "Content-Type: ";
        out += response.contentType;
        out += "\r\n";
    }
    // kQuiet gives the same bytes as kKeepAlive; the difference is left to whoever closes the
    // connection.
    if (ending != Ending::kAnnounced) out += "Keep-Alive: timeout=2, max=5\r\n";
    if (response.stream) out += "Transfer-Encoding: chunked\r\n";
    out += "\r\n";
    if (response.stream && !head) {
        out += Chunk(kGreeting);
    } else if (body) {
        out += response.body;
    }
}

// Reads exactly `count` digits from `at`: "2F" gives 2 * 16 + 15 = 47. False when they would run
// past the end or one is no hex digit; `value` may then hold the digits read so far, so use it
// only on true.
bool FromHex(std::string_view s, std::size_t at, std::size_t count, unsigned& value) {
    if (at + count > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = s[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    return true;
}

// Up to three bytes, enough for the four digits of %uXXXX (0xFFFF at most). 0xE9 becomes C3 A9,
// and 0x20AC becomes E2 82 AC.
void AppendUtf8(CountedText& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The result views either `target` or `decoded`, so both must outlive it and `decoded` must stay
// unchanged meanwhile. Decoding is a single pass: "%2541" gives "%41", not "A".
std::string_view DecodePath(std::string_view target, CountedText& decoded) {
    // The query is cut off before decoding, so an escaped "%3F" becomes a question mark inside the
    // path and starts no query.
    target = target.substr(0, target.find('?'));
    if (target.find('%') == std::string_view::npos) return target;
    decoded.clear();
    // Decoding never lengthens the text: %XX turns three bytes into one, %uXXXX six into at most
    // three.
    decoded.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i) {
        unsigned value = 0;
        if (target[i] == '%' && i + 1 < target.size() && target[i + 1] == 'u' && FromHex(target, i + 2, 4, value)) {
            AppendUtf8(decoded, value);
            // Five here and one from the loop step over the six characters of %uXXXX.
            i += 5;
        } else if (target[i] == '%' && FromHex(target, i + 1, 2, value)) {
            // The raw byte, not a code point: "%C3%A9" passes through as the two UTF-8 bytes of
            // one character.
            decoded += static_cast<char>(value);
            i += 2;
        } else {
            // A malformed or cut-off escape is no error: its '%' is kept and the characters after
            // it are read as usual.
            decoded += target[i];
        }
    }
    return decoded;
}

// The first tuple builds the body, the second the fields, so both allocate on the same count.
Parser::Parser(HeapCount* count)
    : http::request_parser<Body, Counted<char>>(std::piecewise_construct, std::make_tuple(Counted<char>(count)),
                                                std::make_tuple(Counted<char>(count))) {}

void Parser::on_field_impl(http::field name, beast::string_view text, beast::string_view value, beast::error_code& ec) {
    // Counted before the insert: the 100th field is stored, the 101st stops the parse without
    // being stored. The count is never reset, so a parser serves one request.
    if (++m_Fields > kMaxFields) {
        ec = http::error::header_limit;
        return;
    }
    get().insert(name, text, value);
}

// Takes the base class that Parser and HeadScan share, so that one set of limits can serve the
// scan and the real parse.
void Limit(http::basic_parser<true>& parser) {
    parser.header_limit(static_cast<std::uint32_t>(Listener::kMaxHead));
    parser.body_limit(Listener::kMaxBody);
}

namespace {

// A head's framing as the request parser reads it (its length, whether its body is chunked), and
// nothing of it kept.
class HeadScan final : public http::basic_parser<true> {
    void on_request_impl(http::verb, beast::string_view, beast::string_view, int, beast::error_code&) override {}
    void on_response_impl(int, beast::string_view, int, beast::error_code&) override {}
    void on_field_impl(http::field, beast::string_view, beast::string_view, beast::error_code& ec) override {
        if (++m_Fields > kMaxFields) ec = http::error::header_limit;
    }
    void on_header_impl(beast::error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
    std::size_t on_body_impl(beast::string_view body, beast::error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
        return body.size();
    }
    void on_finish_impl(beast::error_code&) override {}

    std::size_t m_Fields = 0;
};

}  // namespace

std::optional<std::size_t> RequestLength(std::string_view bytes) {
    HeadScan scan;
    Limit(scan);
    // Makes put stop behind the head, so `used` is the head's length even if body bytes have
    // already arrived.
    scan.eager(false);
    beast::error_code ec;
    const std::size_t used = scan.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
    // An unfinished head also sets `ec`, so the caller can't tell "read more" from "refused" by
    // this result.
    if (ec || !scan.is_header_done()) return std::nullopt;
    // A request without a body is complete as soon as its head is.
    if (scan.is_done()) return used;
    const auto length = scan.content_length();
    if (!length) return std::nullopt;
    // A head of 120 bytes announcing 30 gives 150, whether or not the body has arrived.
    return used + static_cast<std::size_t>(*length);
}

namespace {

// At most kRefusedLine bytes of `method`, and of the path that `target` decodes to (from as many
// of its bytes as may decode to that many).
void Keep(std::string_view method, std::string_view target, RequestLine& line) {
    line.method.assign(method.substr(0, kRefusedLine));
    // %XX spends three bytes on one, so 1536 bytes of target can give the 512 wanted, and a huge
    // target is not decoded whole.
    const std::string_view path = DecodePath(target.substr(0, 3 * kRefusedLine), line.path);
    // DecodePath returned a view of the target itself, so nothing is in line.path yet. Otherwise
    // the decoded text is already there and is at most shortened.
    if (path.data() != line.path.data()) {
        line.path.assign(path.substr(0, kRefusedLine));
    } else if (line.path.size() > kRefusedLine) {
        line.path.resize(kRefusedLine);
    }
}

}  // namespace

// Without a line end `line` stays untouched. "GET /a%20b HTTP/1.1" gives "GET" and "/a b"; a line
// without a space is taken whole as the method, with an empty path.
void RequestLineOf(std::string_view bytes, RequestLine& line) {
    const auto end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) return;
    const std::string_view text = bytes.substr(0, end);
    const auto space = text.find(' ');
    std::string_view target;
    if (space != std::string_view::npos) {
        const std::string_view rest = text.substr(space + 1);
        target = rest.substr(0, rest.find(' '));
    }
    Keep(text.substr(0, space), target, line);
}

void RequestLineOf(const Message& message, RequestLine& line) {
    Keep(View(message.method_string()), View(message.target()), line);
}

void Refusal(const HttpRequest& request, int status, Ending ending, CountedText& out) {
    HttpResponse response;
    response.status = status;
    // Must come before Serialize: it counts the refusal and fills in the error body that the
    // length is taken from.
    Listener::Finish(request, response);
    Serialize(response, false, ending, out);
}

void PreparedDelete::operator()(Prepared* p) const noexcept {
    // Copied out first, because the original is destroyed with the object. The block came from
    // this allocator, so a plain delete would leave its bytes on the count.
    Counted<Prepared> allocator(p->allocator);
    p->~Prepared();
    allocator.deallocate(p, 1);
}

PreparedRequest Prepare(Message&& message, const Counted<char>& allocator, std::string_view client, bool last) {
    Counted<Prepared> block(allocator);
    PreparedRequest p(new (block.allocate(1)) Prepared(std::move(message), allocator));
    const Message& m = p->message;
    // From here on the views are taken from the message in its final place. Views taken before the
    // move could dangle, as moving a short string copies its characters.
    const std::string_view target = View(m.target());
    // Past the target's bound only as much as its refusal's count shows.
    p->request.path = DecodePath(target.size() > kMaxTarget ? target.substr(0, 3 * kRefusedLine) : target, p->path);
    p->request.method = View(m.method_string());
    p->request.accept = View(m[http::field::accept]);
    p->request.client = client;
    p->request.body = std::string_view(m.body().data(), m.body().size());
    p->head = p->request.method == "HEAD";
    const std::string_view connection = View(m[http::field::connection]);
    // Version 10 is HTTP/1.0. Tested first, so such a client is closed without a "Connection:
    // close" even on the last request, unless it asked for Keep-Alive.
    if (m.version() == 10 && connection != "Keep-Alive") {
        p->ending = Ending::kQuiet;
    } else if (last || connection == "close") {
        p->ending = Ending::kAnnounced;
    }
    static const std::set<std::string_view> kRouted = {"GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH"};
    // The first match decides: a 9000-byte target with an unknown method is answered 414, not 400.
    // Only the refusal is noted here; answering it is up to the caller.
    if (m.version() != 10 && m.version() != 11) {
        p->refusal = 400;
        p->ending = Ending::kQuiet;
    } else if (target.size() > kMaxTarget) {
        p->refusal = 414;
    } else if (!kRouted.contains(p->request.method)) {
        p->refusal = 400;
    }
    return p;
}

}  // namespace teka::detail::http_core

// The HTTP codec of the REST core: a request's target and head decoded into what the handlers
// take, and an answer, a refusal or an event chunk encoded as the bytes clients have always seen.
#ifndef TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H
#define TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H

#include <algorithm>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "server_core.h"

namespace teka::detail::http_core {

namespace beast = boost::beast;
namespace http = beast::http;

// The most header fields a request may have, its trailers counted with them (else 431): the
// clients of these services send fewer than twenty; other servers bound them at 100 too.
constexpr std::size_t kMaxFields = 100;

// What a request's blocks take of the heap (its read buffer and parser, what is handed on from
// them, its answer), told as each block is taken and given back, at what malloc holds for it
// (HeapCost). One that refuses a block makes its allocation throw std::bad_alloc.
class HeapCount {
public:
    virtual bool Take(std::size_t bytes) noexcept = 0;
    virtual void Give(std::size_t bytes) noexcept = 0;

protected:
    ~HeapCount() = default;
};

// A block of `bytes` as malloc holds it: with its 8-byte header, rounded up to 16, 32 at least.
constexpr std::size_t HeapCost(std::size_t bytes) noexcept {
    return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16);
}

// The allocator of what a request holds, each block told to its count (none: nothing counted).
// Containers swapped swap their counts with their blocks.
template <typename T>
class Counted {
public:
    using value_type = T;
    using propagate_on_container_swap = std::true_type;

    Counted() noexcept = default;
    explicit Counted(HeapCount* count) noexcept : m_Count(count) {}
    template <typename U>
    Counted(const Counted<U>& other) noexcept : m_Count(other.Count()) {}

    T* allocate(std::size_t n) {
        const std::size_t cost = HeapCost(n * sizeof(T));
        if (m_Count != nullptr && !m_Count->Take(cost)) throw std::bad_alloc();
        try {
            return std::allocator<T>().allocate(n);
        } catch (...) {
            if (m_Count != nullptr) m_Count->Give(cost);
            throw;
        }
    }
    void deallocate(T* p, std::size_t n) noexcept {
        std::allocator<T>().deallocate(p, n);
        if (m_Count != nullptr) m_Count->Give(HeapCost(n * sizeof(T)));
    }
    HeapCount* Count() const noexcept { return m_Count; }

    template <typename U>
    bool operator==(const Counted<U>& other) const noexcept {
        return m_Count == other.Count();
    }

private:
    HeapCount* m_Count = nullptr;
};

using Body = http::basic_string_body<char, std::char_traits<char>, Counted<char>>;
using Message = http::request<Body, http::basic_fields<Counted<char>>>;
using CountedText = std::basic_string<char, std::char_traits<char>, Counted<char>>;

// Its block given back now (an empty string keeps it), its count kept.
inline void Free(CountedText& text) { CountedText(text.get_allocator()).swap(text); }

// A request's parser: its fields, its body and the strings of its head on `count`, and at most
// kMaxFields fields (header_limit past them).
class Parser final : public http::request_parser<Body, Counted<char>> {
public:
    explicit Parser(HeapCount* count = nullptr);

private:
    void on_field_impl(http::field name, beast::string_view text, beast::string_view value,
                       beast::error_code& ec) override;

    std::size_t m_Fields = 0;
};

// How an answer ends its connection.
enum class Ending {
    kKeepAlive,  // kept for the next request
    kQuiet,      // closed after it without saying so (HTTP/1.0, an unreadable head)
    kAnnounced,  // "Connection: close" (asked for, the connection's last request, or a refusal)
};

// A whole request as the handlers take it, in a block of the count given: the message as it was
// read, the path decoded beside it (where the target has escapes), and the views of them that the
// handlers read; `refusal` is set when it is answered without them. It stays where it was made.
struct Prepared {
    Prepared(Message&& read, const Counted<char>& kept) : allocator(kept), message(std::move(read)), path(kept) {}
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    const Counted<char> allocator;  // of this block and the path
    Message message;
    CountedText path;
    HttpRequest request;
    bool head = false;
    int refusal = 0;  // 400 (method, version) or 414 (target), answered without a handler
    Ending ending = Ending::kKeepAlive;
};

// Frees a Prepared as it was taken, and tells its count.
struct PreparedDelete {
    void operator()(Prepared* p) const noexcept;
};
using PreparedRequest = std::unique_ptr<Prepared, PreparedDelete>;

// The method and path of a refused request, for its count (at most kRefusedLine bytes of each),
// in blocks of the count given.
struct RequestLine {
    explicit RequestLine(const Counted<char>& allocator = {}) : method(allocator), path(allocator) {}
    HttpRequest View() const { return {method, path, {}, {}, {}}; }

    CountedText method;
    CountedText path;
};
constexpr std::size_t kRefusedLine = 512;

inline std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// The head and body limits every request is read with.
void Limit(http::basic_parser<true>& parser);

// How many bytes the request that `bytes` begin with takes, its head and the body of the length it
// announces, once `bytes` hold its head whole within the limits; nothing before, and nothing for a
// chunked body or a head the limits refuse. Nothing of the head is kept: no allocation, and at most
// kMaxFields fields looked at.
std::optional<std::size_t> RequestLength(std::string_view bytes);

// The path of a request target: the target up to its query where it has no escape, else decoded
// into `decoded` (percent escapes, also %uXXXX; '+' stays).
std::string_view DecodePath(std::string_view target, CountedText& decoded);

// The method and path of the request line in `bytes`, for the count of a refused head, into `line`.
void RequestLineOf(std::string_view bytes, RequestLine& line);
// The same of a parsed head, for the count of a refused body.
void RequestLineOf(const Message& message, RequestLine& line);

// A parsed request of `client` (a view: it outlives the request), in a block of `allocator`, which
// the decoded path is taken from too; `last` when it is the connection's last one.
PreparedRequest Prepare(Message&& message, const Counted<char>& allocator, std::string_view client, bool last);

// One chunk of a chunked body.
std::string Chunk(std::string_view data);

// The answer's bytes, into `out`; an accepted event stream's answer is its head and greeting.
void Serialize(const HttpResponse& response, bool head, Ending ending, CountedText& out);

// A refused request: its answer into `out`, and its count.
void Refusal(const HttpRequest& request, int status, Ending ending, CountedText& out);

}  // namespace teka::detail::http_core

#endif  // TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H

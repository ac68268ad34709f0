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

// What a request's read buffer and parser take of the heap, told as each block is taken and given
// back, at what malloc holds for it (HeapCost). One that refuses a block makes its allocation
// throw std::bad_alloc.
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

// The allocator of what a request holds while it is read, each block told to its count (none:
// nothing counted).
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

// A whole request as the handlers take it; `refusal` is set when it is answered without them.
struct Prepared {
    HttpRequest request;
    bool head = false;
    int refusal = 0;  // 400 (method, version) or 414 (target), answered without a handler
    Ending ending = Ending::kKeepAlive;
};

inline std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }

// The head and body limits every request is read with.
void Limit(http::basic_parser<true>& parser);

// How many bytes the request that `bytes` begin with takes, its head and the body of the length it
// announces, once `bytes` hold its head whole within the limits; nothing before, and nothing for a
// chunked body or a head the limits refuse. Nothing of the head is kept: no allocation, and at most
// kMaxFields fields looked at.
std::optional<std::size_t> RequestLength(std::string_view bytes);

// The path of a request target, percent-decoded (also %uXXXX); '+' stays.
std::string DecodePath(std::string_view target);

// The method and path of the request line in `bytes`, for the count of a refused head.
HttpRequest RequestLineOf(std::string_view bytes);
// The same of a parsed head, for the count of a refused body.
HttpRequest RequestLineOf(const Message& message);

// A parsed request of `client`; `last` when it is the connection's last one.
Prepared Prepare(Message&& message, const std::string& client, bool last);

// One chunk of a chunked body.
std::string Chunk(std::string_view data);

// The answer's bytes; an accepted event stream's answer is its head and greeting.
std::string Serialize(const HttpResponse& response, bool head, Ending ending);

// A refused request: its answer and count.
std::string Refusal(const HttpRequest& request, int status, Ending ending);

}  // namespace teka::detail::http_core

#endif  // TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H

// The HTTP codec of the REST core: a request's target and head decoded into what the handlers
// take, and an answer, a refusal or an event chunk encoded as the bytes clients have always seen.
#ifndef TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H
#define TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server_core.h"

namespace teka::detail::http_core {

namespace beast = boost::beast;
namespace http = beast::http;

using Parser = http::request_parser<http::string_body>;

// How an answer ends its connection.
enum class Ending {
    kKeepAlive,  // kept for the next request
    kQuiet,      // closed after it without saying so (HTTP/1.0, an unreadable head)
    kAnnounced,  // "Connection: close" (asked for, or the connection's last request)
    kRefused,    // a refused request: closed, with "Connection: close" beside "Keep-Alive"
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
void Limit(Parser& parser);

// How many bytes the request that `bytes` begin with takes, its head and the body of the length it
// announces, once `bytes` hold its head whole within the limits; nothing before, and nothing for a
// chunked body or a head the limits refuse.
std::optional<std::size_t> RequestLength(std::string_view bytes);

// The path of a request target, percent-decoded (also %uXXXX); '+' stays.
std::string DecodePath(std::string_view target);

// The method and path of the request line in `bytes`, for the count of a refused head.
HttpRequest RequestLineOf(std::string_view bytes);

// A parsed request of `client`; `last` when it is the connection's last one.
Prepared Prepare(http::request<http::string_body>&& message, const std::string& client, bool last);

// One chunk of a chunked body.
std::string Chunk(std::string_view data);

// The answer's bytes; an accepted event stream's answer is its head and greeting.
std::string Serialize(const HttpResponse& response, bool head, Ending ending);

// A refused request: its answer and count.
std::string Refusal(const HttpRequest& request, int status, Ending ending);

}  // namespace teka::detail::http_core

#endif  // TSRO_PLATFORM_REST_SRC_HTTP_CODEC_H

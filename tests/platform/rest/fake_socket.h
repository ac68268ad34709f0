// Bytes that have come on a connection and are not read yet, as its socket holds them, for the
// request reader's steps and the core's look without a socket.
#ifndef TSRO_TESTS_PLATFORM_REST_FAKE_SOCKET_H
#define TSRO_TESTS_PLATFORM_REST_FAKE_SOCKET_H

#include <algorithm>
#include <boost/asio/error.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/rest/src/request_reader.h"

namespace rest_test {

struct FakeSocket : teka::detail::http_core::ByteSource {
    std::size_t Read(char* into, std::size_t size, boost::beast::error_code& ec) override {
        const std::size_t n = std::min({size, queued.size(), readLimit});
        lastRead += n;
        std::memcpy(into, queued.data(), n);
        queued.erase(0, n);
        if (n > 0) {
            ec = {};
        } else if (ended) {
            ec = boost::asio::error::eof;
        } else {
            ec = boost::asio::error::would_block;
        }
        if (duringRead) duringRead();
        return n;
    }
    std::optional<std::size_t> Queued() const override { return queued.size(); }
    std::size_t Peek(char* into, std::size_t size) const override {
        const std::size_t n = std::min(size, queued.size());
        std::memcpy(into, queued.data(), n);
        return n;
    }

    std::string queued;
    bool ended = false;                // the peer has closed its side
    std::size_t lastRead = 0;          // what the reads took since it was last set to 0
    std::size_t readLimit = SIZE_MAX;  // the most one read takes, as a read of a socket may take less
    std::function<void()> duringRead;  // runs inside each read, once the bytes have left the socket
};

}  // namespace rest_test

#endif  // TSRO_TESTS_PLATFORM_REST_FAKE_SOCKET_H

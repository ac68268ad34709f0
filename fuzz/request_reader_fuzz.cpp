// Feeds arbitrary bytes to a connection's request reader as a socket hands them over: the first
// byte sets how much one read may take (1 to 255 bytes; 0: all that has come), the second how
// many bytes come at a time (16 per unit, and one), the rest is what the peer sent. As the poller
// does, it steps the reader until it waits, takes each request read whole and begins the next;
// the core's look runs before the steps of each arrival and inside every read. A finding: a step
// that reads more than a step's worth, a look inside a read that does not say busy, a request the
// look saw in hand that its steps cannot read whole without another byte, a reader that does not
// give its room back, or a reader that never ends.
#include <algorithm>
#include <boost/asio/error.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "request_reader.h"

namespace {

using namespace teka::detail::http_core;
using teka::detail::Arrival;

struct Bytes final : ByteSource {
    std::size_t Read(char* into, std::size_t size, beast::error_code& ec) override {
        const std::size_t n = std::min({size, queued.size(), limit});
        last = n;
        std::memcpy(into, queued.data(), n);
        queued.erase(0, n);
        ec = n == 0 ? beast::error_code(boost::asio::error::would_block) : beast::error_code();
        // The bytes are out of the socket and not yet published.
        if (reader != nullptr && reader->Look(*this) != Arrival::kBusy) std::abort();
        return n;
    }
    std::optional<std::size_t> Queued() const override { return queued.size(); }
    std::size_t Peek(char* into, std::size_t size) const override {
        const std::size_t n = std::min(size, queued.size());
        std::memcpy(into, queued.data(), n);
        return n;
    }

    std::string queued;
    std::size_t limit = SIZE_MAX;
    std::size_t last = 0;
    const RequestReader* reader = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static RequestBudget budget(kSharedRequestBytes);
    const auto now = Clock::time_point() + std::chrono::hours(1);
    std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t arrival = 1 + 16 * std::size_t{data[1]};
    {
        RequestReader reader(budget);
        Bytes socket;
        socket.limit = data[0] == 0 ? SIZE_MAX : data[0];
        socket.reader = &reader;
        bool begun = false;
        bool refused = false;
        std::size_t steps = 0;
        while (!refused) {
            const std::size_t n = std::min(arrival, sent.size());
            socket.queued.append(sent.substr(0, n));
            sent.remove_prefix(n);
            if (!begun) {
                if (socket.queued.empty() && !reader.HasMore()) break;
                reader.Begin(now);
                begun = true;
            }
            const bool inHand = reader.Look(socket) == Arrival::kInHand;
            for (;;) {
                if (++steps > 10 * size + 100) std::abort();
                const RequestReader::Step step = reader.Read(socket, now);
                if (socket.last > kStepBytes) std::abort();
                if (step == RequestReader::Step::kAgain || step == RequestReader::Step::kHead) continue;
                if (step == RequestReader::Step::kDone) {
                    reader.Take();
                    reader.Rest();
                    begun = false;
                } else if (inHand) {
                    std::abort();
                }
                refused = step == RequestReader::Step::kRefused;
                break;
            }
            if (sent.empty() && socket.queued.empty() && !reader.HasMore() && !begun) break;
            if (sent.empty() && begun && socket.queued.empty()) break;
        }
        reader.Release();
    }
    if (budget.Held() != 0) std::abort();
    return 0;
}

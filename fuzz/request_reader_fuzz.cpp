// Feeds arbitrary bytes to a connection's request reader as a socket hands them over: the first
// byte sets how much one read may take (1 to 255 bytes; 0: all that has come), the second how
// many bytes come at a time (16 per unit, and one), the rest is what the peer sent. As the poller
// does, it steps the reader until it waits, takes each request read whole and begins the next;
// the core's look runs before the steps of each arrival and inside every read. A finding: a step
// that reads more than a step's worth, a look inside a read that does not say busy, a request the
// look saw in hand that its steps cannot read whole without another byte, a reader that does not
// give its room back, or a reader that never ends.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "request_reader.h"
#include "tests/platform/rest/fake_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace teka::detail::http_core;
    using teka::detail::Arrival;
    if (size < 2) return 0;
    static RequestBudget budget(kSharedRequestBytes);
    const auto now = Clock::time_point() + std::chrono::hours(1);
    std::string_view sent(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t arrival = 1 + 16 * std::size_t{data[1]};
    {
        RequestReader reader(budget);
        rest_test::FakeSocket socket;
        socket.readLimit = data[0] == 0 ? SIZE_MAX : data[0];
        // The bytes are out of the socket and not yet published.
        socket.duringRead = [&] {
            if (reader.Look(socket) != Arrival::kBusy) std::abort();
        };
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
                socket.lastRead = 0;
                const RequestReader::Step step = reader.Read(socket, now);
                if (socket.lastRead > kStepBytes) std::abort();
                // A socket with bytes left in it is readable at once.
                if (step == RequestReader::Step::kAgain || step == RequestReader::Step::kHead ||
                    (step == RequestReader::Step::kMore && !socket.queued.empty())) {
                    continue;
                }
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

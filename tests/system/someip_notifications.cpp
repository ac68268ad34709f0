#include "someip_notifications.h"

#include <algorithm>

namespace system_test {

std::optional<std::vector<std::uint8_t>> NextPayload(rk::com::transport::Someip_client& client, std::uint16_t service,
                                                     std::uint16_t event, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto n = client.next_notification(std::max(left, std::chrono::milliseconds(1)));
        if (n && n->service_id == service && n->event_id == event) return n->payload;
    }
    return std::nullopt;
}

}  // namespace system_test

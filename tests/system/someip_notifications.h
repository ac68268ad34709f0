// Notifications of the gateway's SOME/IP services as a test client receives them.
#ifndef TSRO_TESTS_SYSTEM_SOMEIP_NOTIFICATIONS_H
#define TSRO_TESTS_SYSTEM_SOMEIP_NOTIFICATIONS_H

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "rk/com/transport/someip_client.h"

namespace system_test {

// The payload of the next notification of `event` of `service` within `limit`, skipping other
// messages; nothing on time-out.
std::optional<std::vector<std::uint8_t>> NextPayload(rk::com::transport::Someip_client& client, std::uint16_t service,
                                                     std::uint16_t event, std::chrono::milliseconds limit);

}  // namespace system_test

#endif  // TSRO_TESTS_SYSTEM_SOMEIP_NOTIFICATIONS_H

// SOME/IP-SD messages as a peer of the tests sends them: entries of major version 1 that name a
// UDP endpoint, in a notification on the SD port's service and method.
#ifndef TSRO_TESTS_COMMON_SOMEIP_SD_H
#define TSRO_TESTS_COMMON_SOMEIP_SD_H

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rk/com/someip/message.h"

namespace test_common {

// The 16 bytes of an IPv6 address given as text ("::1", "fd00::2").
std::array<std::uint8_t, 16> AddressOf(const std::string& address);

// The UDP endpoint option of an address and port.
rk::com::someip::Sd_option EndpointOption(const std::string& address, std::uint16_t port);
rk::com::someip::Sd_option EndpointOption(const sockaddr_in6& endpoint);

// A SubscribeEventgroup entry (ttl 0: StopSubscribeEventgroup) that references one option.
rk::com::someip::Sd_entry SubscribeEntry(std::uint16_t service, std::uint16_t eventgroup, std::uint32_t ttl);
// An OfferService entry (ttl 0: StopOfferService) that references one option.
rk::com::someip::Sd_entry OfferEntry(std::uint16_t service, std::uint32_t ttl, std::uint16_t instance = 1);

struct SdEntryAt {
    rk::com::someip::Sd_entry entry;
    rk::com::someip::Sd_option endpoint;
};
// A message with the reboot and unicast flags whose entries each reference their endpoint as
// their one option; entries of one endpoint share its option.
rk::com::someip::Sd_message SdMessage(const std::vector<SdEntryAt>& entries);

// The notification that carries an SD message, or an SD payload as given (broken ones too).
std::vector<std::uint8_t> SdDatagram(const rk::com::someip::Sd_message& message, std::uint16_t session = 1);
std::vector<std::uint8_t> SdDatagram(std::span<const std::uint8_t> sdPayload, std::uint16_t session = 1);

}  // namespace test_common

#endif  // TSRO_TESTS_COMMON_SOMEIP_SD_H

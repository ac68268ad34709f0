// SOME/IP and SOME/IP-SD wire codec: the 16-byte header, SD entries and endpoint options.
// Parsers bounds-check everything and return nothing on malformed input; an SD entry whose
// options lie past the options array is an error of that entry alone (see `options_of`).
#ifndef TSRO_PLATFORM_RK_COM_SOMEIP_MESSAGE_H
#define TSRO_PLATFORM_RK_COM_SOMEIP_MESSAGE_H

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk::com::someip {

constexpr std::size_t header_size = 16;
constexpr std::uint8_t protocol_version = 0x01;

enum class Message_type : std::uint8_t {
    request = 0x00,
    request_no_return = 0x01,
    notification = 0x02,
    response = 0x80,
    error = 0x81,
};

enum class Return_code : std::uint8_t {
    ok = 0x00,
    not_ok = 0x01,
    unknown_service = 0x02,
    unknown_method = 0x03,
    not_ready = 0x04,
    not_reachable = 0x05,
    timeout = 0x06,
    wrong_protocol_version = 0x07,
    wrong_interface_version = 0x08,
    malformed_message = 0x09,
    wrong_message_type = 0x0A,
};

struct Header {
    std::uint16_t service_id{0};
    std::uint16_t method_id{0};
    std::uint32_t length{8};  // bytes after the length field: 8 + payload size
    std::uint16_t client_id{0};
    std::uint16_t session_id{0};
    std::uint8_t protocol_version{someip::protocol_version};
    std::uint8_t interface_version{0};
    std::uint8_t message_type{0};
    std::uint8_t return_code{0};
};

// One message inside a datagram; payload points into the datagram.
struct Message_view {
    Header header;
    std::span<const std::uint8_t> payload;
};

std::vector<std::uint8_t> encode_message(Header header, std::span<const std::uint8_t> payload);

// Splits a datagram into its messages. Nothing when any length field is short of the 8 bytes
// after it or runs past the datagram (the whole datagram is then dropped).
std::optional<std::vector<Message_view>> parse_datagram(std::span<const std::uint8_t> datagram);
// The same checks of every length field, but only the first `keep` messages are kept; `total`
// is set to the number of messages in the datagram (when it is well-formed).
std::optional<std::vector<Message_view>> parse_datagram(std::span<const std::uint8_t> datagram, std::size_t keep,
                                                        std::size_t& total);

// Session ids of one sender (for SD: of one communication relation): 1, 2, ... 0xFFFF, then 1
// again, never 0. `wrapped()` turns true with the first wrap, which ends the SD reboot flag.
class Session_counter {
public:
    std::uint16_t next() noexcept {
        if (++m_Last == 0) {
            m_Wrapped = true;
            m_Last = 1;
        }
        return m_Last;
    }
    bool wrapped() const noexcept { return m_Wrapped; }

private:
    std::uint16_t m_Last{0};
    bool m_Wrapped{false};
};

// What one SD communication relation of a peer (its unicast or its multicast messages) told of
// its session ids, to know when the peer has restarted: the reboot flag set with a session id not
// above the last one heard, or set again after it was cleared. A wrap (the flag cleared) is none.
class Sd_restart_watch {
public:
    // Takes the next message's session id and flags; true when the sender restarted since the
    // last message heard (never at the first).
    bool restarted(std::uint16_t session, std::uint8_t flags) noexcept;

private:
    bool m_Heard{false};
    bool m_Reboot{false};
    std::uint16_t m_Last{0};
};

// ---- Service discovery ----
constexpr std::uint16_t sd_service_id = 0xFFFF;
constexpr std::uint16_t sd_method_id = 0x8100;
constexpr std::uint8_t sd_flag_reboot = 0x80;
constexpr std::uint8_t sd_flag_unicast = 0x40;
constexpr std::size_t sd_entry_size = 16;
constexpr std::uint16_t any_service = 0xFFFF;  // FindService: every service offered
constexpr std::uint16_t any_instance = 0xFFFF;
constexpr std::uint8_t any_major = 0xFF;
constexpr std::uint32_t any_minor = 0xFFFFFFFF;
// An entry's TTL with all 24 bits set: the offer or subscription holds until it is stopped.
constexpr std::uint32_t ttl_infinite = 0xFFFFFF;
constexpr std::uint8_t l4_udp = 0x11;
constexpr std::uint8_t l4_tcp = 0x06;

enum class Entry_type : std::uint8_t {
    find_service = 0x00,
    offer_service = 0x01,             // TTL 0: StopOfferService
    subscribe_eventgroup = 0x06,      // TTL 0: StopSubscribeEventgroup
    subscribe_eventgroup_ack = 0x07,  // TTL 0: Nack
};

enum class Option_type : std::uint8_t {
    configuration = 0x01,
    load_balancing = 0x02,
    ipv4_endpoint = 0x04,
    ipv6_endpoint = 0x06,
    ipv4_multicast = 0x14,
    ipv6_multicast = 0x16,
};

struct Sd_entry {
    std::uint8_t type{0};
    std::uint8_t index_first{0};
    std::uint8_t index_second{0};
    std::uint8_t count_first{0};   // 4 bits
    std::uint8_t count_second{0};  // 4 bits
    std::uint16_t service_id{0};
    std::uint16_t instance_id{0};
    std::uint8_t major_version{0};
    std::uint32_t ttl{0};  // 24 bits, seconds
    // Service entries:
    std::uint32_t minor_version{0};
    // Event group entries:
    bool initial_data_requested{false};
    std::uint8_t counter{0};  // 4 bits
    std::uint16_t eventgroup_id{0};

    bool is_eventgroup_entry() const noexcept { return type == 0x06 || type == 0x07; }
};

struct Sd_option {
    std::uint8_t type{0};
    std::array<std::uint8_t, 16> address{};  // IPv6 endpoint/multicast; IPv4 in the first 4
    std::uint8_t l4_protocol{0};
    std::uint16_t port{0};
    std::vector<std::uint8_t> raw;  // other option types: the bytes after the reserved byte
};

struct Sd_message {
    std::uint8_t flags{0};
    std::vector<Sd_entry> entries;
    std::vector<Sd_option> options;

    // The options an entry references (both runs); nothing when a run lies past the options,
    // which makes that entry alone unusable.
    std::optional<std::vector<const Sd_option*>> options_of(const Sd_entry& entry) const;
};

// When an entry of `ttl` seconds that arrived at `now` runs out; never for ttl_infinite.
inline std::chrono::steady_clock::time_point expiry_of(std::chrono::steady_clock::time_point now, std::uint32_t ttl) {
    return ttl == ttl_infinite ? std::chrono::steady_clock::time_point::max() : now + std::chrono::seconds(ttl);
}

std::vector<std::uint8_t> encode_sd_payload(const Sd_message& message);
std::optional<Sd_message> parse_sd_payload(std::span<const std::uint8_t> payload);

// A FindService entry (TTL 3 s, any minor version).
Sd_entry find_service_entry(std::uint16_t service, std::uint16_t instance = any_instance,
                            std::uint8_t major = any_major);
Sd_option ipv6_endpoint(const std::array<std::uint8_t, 16>& address, std::uint16_t port, std::uint8_t l4 = l4_udp);

}  // namespace rk::com::someip

#endif  // TSRO_PLATFORM_RK_COM_SOMEIP_MESSAGE_H

// Deployment settings of the PDU tunnel: the compiled-in addresses (CMake cache variables
// TSRO_TUNNEL_*) as 16 address bytes, the socket's receive buffer and the fixed ports. The
// addresses are parsed at compile time, so a malformed setting fails the build instead of the
// start-up.
// Only the sources that are given the TSRO_TUNNEL_* definitions include this header.
#ifndef TSRO_CLASSIC_STACK_TUNNEL_SETTINGS_H
#define TSRO_CLASSIC_STACK_TUNNEL_SETTINGS_H

#include <array>
#include <cstdint>
#include <string_view>

namespace asr::tunnel {

using Ipv6Bytes = std::array<std::uint8_t, 16>;

struct ParsedIpv6 {
    Ipv6Bytes bytes{};
    bool valid = false;
};

// RFC 4291 text form: eight groups of up to four hex digits, one "::" allowed; no embedded IPv4
// and no zone index.
constexpr ParsedIpv6 ParseIpv6(std::string_view text) {
    ParsedIpv6 result{};
    std::array<std::uint16_t, 8> head{};
    std::array<std::uint16_t, 8> tail{};
    int headCount = 0;
    int tailCount = 0;
    bool gap = false;
    std::size_t i = 0;
    if (text.starts_with("::")) {
        gap = true;
        i = 2;
    }
    while (i < text.size()) {
        std::uint32_t group = 0;
        std::size_t digits = 0;
        while (i < text.size() && digits < 5) {
            char const c = text[i];
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                d = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                d = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                break;
            }
            group = group * 16u + d;
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 4) {
            return result;
        }
        if (gap) {
            if (tailCount == 8) {
                return result;
            }
            tail[static_cast<std::size_t>(tailCount++)] = static_cast<std::uint16_t>(group);
        } else {
            if (headCount == 8) {
                return result;
            }
            head[static_cast<std::size_t>(headCount++)] = static_cast<std::uint16_t>(group);
        }
        if (i == text.size()) {
            break;
        }
        if (text[i] != ':') {
            return result;
        }
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap) {
                return result;
            }
            gap = true;
            ++i;
        } else if (i == text.size()) {
            return result;  // trailing single colon
        }
    }
    int const total = headCount + tailCount;
    if ((gap && total > 7) || (!gap && total != 8)) {
        return result;
    }
    std::array<std::uint16_t, 8> groups{};
    for (int g = 0; g < headCount; ++g) {
        groups[static_cast<std::size_t>(g)] = head[static_cast<std::size_t>(g)];
    }
    for (int g = 0; g < tailCount; ++g) {
        groups[static_cast<std::size_t>(8 - tailCount + g)] = tail[static_cast<std::size_t>(g)];
    }
    for (std::size_t g = 0; g < 8; ++g) {
        result.bytes[2 * g] = static_cast<std::uint8_t>(groups[g] >> 8);
        result.bytes[2 * g + 1] = static_cast<std::uint8_t>(groups[g] & 0xFFu);
    }
    result.valid = true;
    return result;
}

constexpr Ipv6Bytes Ipv6OrDie(std::string_view text) {
    ParsedIpv6 const parsed = ParseIpv6(text);
    if (!parsed.valid) {
        throw "invalid IPv6 address in a TSRO_TUNNEL_* setting";  // a compile-time error in constexpr use
    }
    return parsed.bytes;
}

inline constexpr std::uint16_t kLocalPort = 12346u;
inline constexpr std::uint16_t kPeerPort = 12345u;

#if defined(TSRO_TUNNEL_EMULATOR_LOCAL) && defined(TSRO_TUNNEL_EMULATOR_PEER) && defined(TSRO_TUNNEL_TARGET_LOCAL) && \
    defined(TSRO_TUNNEL_TARGET_PEER)
inline constexpr std::string_view kEmulatorLocalText = TSRO_TUNNEL_EMULATOR_LOCAL;
inline constexpr std::string_view kEmulatorPeerText = TSRO_TUNNEL_EMULATOR_PEER;
inline constexpr std::string_view kTargetLocalText = TSRO_TUNNEL_TARGET_LOCAL;
inline constexpr std::string_view kTargetPeerText = TSRO_TUNNEL_TARGET_PEER;
inline constexpr Ipv6Bytes kEmulatorLocal = Ipv6OrDie(kEmulatorLocalText);
inline constexpr Ipv6Bytes kEmulatorPeer = Ipv6OrDie(kEmulatorPeerText);
inline constexpr Ipv6Bytes kTargetLocal = Ipv6OrDie(kTargetLocalText);
inline constexpr Ipv6Bytes kTargetPeer = Ipv6OrDie(kTargetPeerText);
#endif

#if defined(TSRO_TUNNEL_RECEIVE_BUFFER)
// Bytes of datagrams the tunnel socket may queue while the receive thread is busy: room for
// bursts. The kernel grants at most its limit unless the process may exceed it.
inline constexpr long long kReceiveBufferSetting = TSRO_TUNNEL_RECEIVE_BUFFER;
static_assert(kReceiveBufferSetting > 0 && kReceiveBufferSetting <= 1073741824LL,
              "TSRO_TUNNEL_RECEIVE_BUFFER must be a byte count between 1 and 1 GiB");
inline constexpr int kReceiveBufferBytes = static_cast<int>(kReceiveBufferSetting);
#endif

}  // namespace asr::tunnel

#endif  // TSRO_CLASSIC_STACK_TUNNEL_SETTINGS_H

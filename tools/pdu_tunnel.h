// Shared bits of the PDU tunnel tools: PDU header encoding and "header-id:hexpayload" parsing.
#ifndef TSRO_TOOLS_PDU_TUNNEL_H
#define TSRO_TOOLS_PDU_TUNNEL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/command_line.h"

namespace tsro::tools {

using Bytes = std::vector<std::uint8_t>;

// Two hex digits a byte; spaces, '_' and '-' between them are skipped.
inline std::optional<Bytes> ParseHex(std::string_view hex) {
    Bytes out;
    std::string digits;
    for (char const c : hex) {
        if (c != ' ' && c != '_' && c != '-') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2u != 0u) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2u) {
        auto const byte = parse_hex(std::string_view(digits).substr(i, 2u));
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

// Appends one PDU: 32-bit header id, 32-bit length (high 16 bits 0), data; all big-endian.
inline void AppendPdu(Bytes& datagram, std::uint32_t headerId, Bytes const& data) {
    std::uint32_t const length = static_cast<std::uint32_t>(data.size());
    for (std::uint32_t const word : {headerId, length}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            datagram.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    datagram.insert(datagram.end(), data.begin(), data.end());
}

// "header-id:hexpayload"; the header id as parse_number reads it.
inline bool AppendPduSpec(Bytes& datagram, std::string_view spec) {
    std::size_t const colon = spec.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    auto const headerId = parse_number(spec.substr(0, colon));
    auto const data = ParseHex(spec.substr(colon + 1u));
    if (!headerId || *headerId > 0xFFFFFFFFull || !data || data->size() > 0xFFFFu) {
        return false;
    }
    AppendPdu(datagram, static_cast<std::uint32_t>(*headerId), *data);
    return true;
}

}  // namespace tsro::tools

#endif  // TSRO_TOOLS_PDU_TUNNEL_H

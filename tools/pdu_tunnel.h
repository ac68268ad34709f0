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

// "header-id:hexpayload": the header id as parse_number reads it, the payload two hex digits a
// byte and nothing else, none for an empty PDU. Appends the PDU, or says what is wrong with it.
inline std::optional<std::string> AppendPduSpec(Bytes& datagram, std::string_view spec) {
    std::size_t const colon = spec.find(':');
    if (colon == std::string_view::npos) {
        return "no ':' between header id and payload (HEADER:HEX)";
    }
    std::string_view const header = spec.substr(0, colon);
    std::string_view const payload = spec.substr(colon + 1u);
    if (auto fault = number_fault(header, "the header id", 0xFFFFFFFFu); !fault.empty()) {
        return fault;
    }
    if (auto const bad = payload.find_first_not_of("0123456789abcdefABCDEF"); bad != std::string_view::npos) {
        return misplaced_character(payload, bad, "the payload", "hex");
    }
    if (payload.size() % 2u != 0u) {
        return "an odd number of hex digits in the payload (" + std::to_string(payload.size()) + "; two a byte)";
    }
    if (payload.size() / 2u > 0xFFFFu) {
        return "a payload above 65535 bytes";
    }
    Bytes data;
    for (std::size_t i = 0; i < payload.size(); i += 2u) {
        data.push_back(static_cast<std::uint8_t>(*parse_hex(payload.substr(i, 2u))));
    }
    AppendPdu(datagram, static_cast<std::uint32_t>(*parse_number(header)), data);
    return std::nullopt;
}

}  // namespace tsro::tools

#endif  // TSRO_TOOLS_PDU_TUNNEL_H

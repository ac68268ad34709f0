/*
 * Creates, parses and prints 16-byte UUIDs, with its own SHA-1 for the name-based kind. A random
 * UUID takes its bytes from a generator, a name-based one from the digest of the namespace bytes
 * followed by the name, and both then go through the same step that stamps version and variant.
 * Parsing and printing share the 36-character dashed form; parsing takes hex digits of either
 * case, printing gives lower case. The generator is the only state that changes between calls, and
 * each thread has its own, so no lock is needed.
 */
#include "ara/rest/uuid.h"

#include <cstring>
#include <random>

namespace ara::rest {
namespace detail {
namespace {

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The callers pass 1, 5 and 30.
std::uint32_t Rotl(std::uint32_t value, unsigned bits) { return (value << bits) | (value >> (32U - bits)); }

// Folds one 64-byte block into h, which carries the result from block to block, so the blocks must
// come in message order and 64 bytes must be readable at block.
void Sha1Block(std::uint32_t (&h)[5], const std::uint8_t* block) {
    std::uint32_t w[80];
    for (unsigned i = 0; i < 16; ++i) {
        // SHA-1 reads its words big-endian; building them by shifts gives the same words on every
        // host and needs no alignment of block.
        w[i] = (std::uint32_t{block[4 * i]} << 24U) | (std::uint32_t{block[4 * i + 1]} << 16U) |
               (std::uint32_t{block[4 * i + 2]} << 8U) | std::uint32_t{block[4 * i + 3]};
    }
    for (unsigned i = 16; i < 80; ++i) {
        w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (unsigned i = 0; i < 80; ++i) {
        std::uint32_t f = 0;
        std::uint32_t k = 0;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999U;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1U;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCU;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6U;
        }
        // The sums rely on unsigned wrap-around, as SHA-1 adds modulo 2^32.
        const std::uint32_t next = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view data) {
    std::uint32_t h[5] = {0x67452301U, 0xEFCDAB89U, 0x98BADCFEU, 0x10325476U, 0xC3D2E1F0U};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t full = data.size() / 64;
    for (std::size_t i = 0; i < full; ++i) {
        Sha1Block(h, bytes + 64 * i);
    }
    // Padding: 0x80, zeros, then the bit length as 64-bit big-endian, in one or two blocks.
    std::uint8_t tail[128] = {};
    const std::size_t rest = data.size() - 64 * full;
    std::memcpy(tail, bytes + 64 * full, rest);
    tail[rest] = 0x80;
    // The 0x80 byte and the 8 length bytes need 9 bytes after the data: a rest of 55 just fills
    // one block (55 + 9 = 64), while 56 needs a second.
    const std::size_t tailSize = (rest < 56) ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8U;
    for (unsigned i = 0; i < 8; ++i) {
        tail[tailSize - 1 - i] = static_cast<std::uint8_t>(bits >> (8U * i));
    }
    for (std::size_t offset = 0; offset < tailSize; offset += 64) {
        Sha1Block(h, tail + offset);
    }
    std::array<std::uint8_t, 20> digest{};
    for (unsigned i = 0; i < 5; ++i) {
        for (unsigned j = 0; j < 4; ++j) {
            // Most significant byte first: a word 0x67452301 is written as 67 45 23 01.
            digest[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24U - 8U * j));
        }
    }
    return digest;
}

}  // namespace detail

namespace {

constexpr Uuid::Bytes kNamespaceDns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
constexpr Uuid::Bytes kNamespaceUrl = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Overwrites six bits and keeps the others: with version 5, a byte 6 of 0xFF becomes 0x5F, and a
// byte 8 of 0xFF becomes 0xBF. The version must fit in four bits.
void SetVersionAndVariant(Uuid::Bytes& bytes, std::uint8_t version) {
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | static_cast<unsigned>(version << 4U));
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Uuid Uuid::NamespaceDns() noexcept { return Uuid(kNamespaceDns); }
Uuid Uuid::NamespaceUrl() noexcept { return Uuid(kNamespaceUrl); }

Uuid Uuid::MakeV4() {
    // One generator per thread, seeded from the kernel's random source.
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    Bytes bytes{};
    for (unsigned i = 0; i < 16; i += 8) {
        const std::uint64_t value = generator();
        for (unsigned j = 0; j < 8; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(value >> (8U * j));
        }
    }
    SetVersionAndVariant(bytes, 4);
    return Uuid(bytes);
}

Uuid Uuid::MakeV5(std::string_view name) { return MakeV5(NamespaceUrl(), name); }

// The same namespace and name give the same UUID each time. The namespace goes in as its 16 raw
// bytes, not as its text form.
Uuid Uuid::MakeV5(const Uuid& nameSpace, std::string_view name) {
    std::string input(reinterpret_cast<const char*>(nameSpace.m_Bytes.data()), nameSpace.m_Bytes.size());
    input.append(name);
    const auto digest = detail::Sha1(input);
    Bytes bytes{};
    // The digest has 20 bytes; the first 16 are kept and the last four dropped.
    std::memcpy(bytes.data(), digest.data(), bytes.size());
    SetVersionAndVariant(bytes, 5);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::FromString(std::string_view text) {
    // This check also keeps text[i + 1] below in bounds: the digit groups have even lengths, so
    // the pairs meet the dashes exactly, the last pair is at 34 and 35, and 16 bytes are filled.
    // Version and variant are not checked.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::ToString() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_Bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, where
        // FromString expects them.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kHex[m_Bytes[i] >> 4U]);
        text.push_back(kHex[m_Bytes[i] & 0x0FU]);
    }
    return text;
}

bool Uuid::IsNil() const noexcept {
    for (auto b : m_Bytes) {
        if (b != 0) return false;
    }
    return true;
}

}  // namespace ara::rest

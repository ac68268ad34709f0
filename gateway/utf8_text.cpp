#include "gateway/utf8_text.h"

namespace gateway {
namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence a lead byte begins (0: no lead byte) and the range its
// second byte must lie in (Unicode's table of well-formed UTF-8 byte sequences).
struct Lead {
    std::size_t length;
    unsigned char low;
    unsigned char high;
};

Lead LeadOf(unsigned char b) {
    if (b < 0x80) return {1, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
    if (b == 0xE0) return {3, 0xA0, 0xBF};
    if (b == 0xED) return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
    if (b == 0xF0) return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
    if (b == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

std::string Utf8Text(const unsigned char* bytes, std::size_t size) {
    // Well-formed runs are copied whole: a text of a signal is mostly ASCII and read at every
    // reception.
    std::string text;
    std::size_t run = 0;  // where the well-formed bytes not yet copied begin
    std::size_t i = 0;
    while (i < size) {
        const Lead lead = LeadOf(bytes[i]);
        // The bytes that continue the sequence: the second in its own range, the others 80..BF.
        std::size_t n = 1;
        while (n < lead.length && i + n < size) {
            const unsigned char c = bytes[i + n];
            const bool fits = n == 1 ? (c >= lead.low && c <= lead.high) : (c >= 0x80 && c <= 0xBF);
            if (!fits) break;
            ++n;
        }
        if (n != lead.length) {
            // The maximal part that began a sequence (or a byte that begins none); the next byte
            // starts anew.
            text.append(reinterpret_cast<const char*>(bytes + run), i - run);
            text += kReplacement;
            run = i + n;
        }
        i += n;
    }
    text.append(reinterpret_cast<const char*>(bytes + run), size - run);
    return text;
}

}  // namespace gateway

/*
 * Turns option words into checked values, and a failed reading into a message that points at the
 * character at fault. Reading and explaining are separate passes: the parse functions return
 * nothing without a reason, while digit_fault scans the text for its first bad character and
 * misplaced_character puts that into words. The value functions throw the result as Usage_error,
 * mostly through refuse_number, and refuse prints it for the tool. Both passes have to accept the
 * same characters, or a refusal would lose its reason.
 */
#include "tools/command_line.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tsro::tools {
namespace {

constexpr std::string_view kDecimalDigits = "0123456789";
constexpr std::string_view kHexDigits = "0123456789abcdefABCDEF";
// Each character here needs a name in misplaced_character: with_fault passes it an empty kind and
// relies on the named branch being taken.
constexpr std::string_view kSignsAndBlanks = " \t\n\v\f\r+-";

bool hex_prefixed(std::string_view text) { return text.starts_with("0x") || text.starts_with("0X"); }

// from_chars, unlike strtoull, takes no sign, space or base prefix and reads no octal.
std::optional<std::uint64_t> digits_in_base(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const char* const end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
    // The whole text must be used up: "12x" stops at the x and gives nothing rather than 12. A
    // value past 64 bits comes back as an error.
    if (error != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) return parse_hex(text.substr(2));
    return parse_decimal(text);
}

std::optional<std::uint64_t> parse_decimal(std::string_view text) { return digits_in_base(text, 10); }

std::optional<std::uint64_t> parse_hex(std::string_view digits) { return digits_in_base(digits, 16); }

std::string number_fault(std::string_view text, std::string_view what, std::uint64_t max) {
    const bool hex = hex_prefixed(text);
    const std::string_view digits = hex ? text.substr(2) : text;
    if (text.empty()) return "no digits in " + std::string(what);
    if (hex && digits.empty())
        return "no hex digits after " + std::string(text.substr(0, 2)) + " in " + std::string(what);
    // Past this check there is at least one digit and nothing else, so a missing value below can
    // only mean more than 64 bits, which is reported as above max too.
    if (auto fault = digit_fault(text, true, what); !fault.empty()) return fault;
    const auto value = hex ? parse_hex(digits) : parse_decimal(digits);
    if (value && *value <= max) return {};
    // Holds the longest limit: 20 decimal digits for 2^64-1, or 0x and 16 hex digits, plus the
    // terminator.
    char limit[24];
    std::snprintf(limit, sizeof limit, hex ? "0x%llX" : "%llu", static_cast<unsigned long long>(max));
    return std::string(what) + " above " + limit;
}

std::string misplaced_character(std::string_view text, std::size_t at, std::string_view what, std::string_view kind) {
    // Unsigned, so that a byte such as 0xC3 is shown as 0xC3 and not sign-extended.
    const auto c = static_cast<unsigned char>(text.at(at));
    // Each blank by its own name: a tab pasted from a table is no space.
    const char* const blanks[] = {"a tab", "a line feed", "a vertical tab", "a form feed", "a carriage return"};
    // Tab to carriage return are the consecutive codes 9 to 13, so c - '\t' indexes the five
    // names; their order must stay.
    const char* const named = c == ' '                 ? "a space"
                              : c >= '\t' && c <= '\r' ? blanks[c - '\t']
                              : c == '+' || c == '-'   ? "a sign"
                                                       : nullptr;
    if (named != nullptr) {
        // After: only signs and blanks follow, no more digits.
        const bool after = text.find_first_not_of(" \t\n\v\f\r+-", at) == std::string_view::npos;
        // Position 0 wins even if only blanks follow. In "5 " the space is after, in "5 6" it is
        // in.
        const char* const where = at == 0 ? " before " : after ? " after " : " in ";
        return std::string(named) + where + std::string(what);
    }
    char shown[16];
    std::snprintf(shown, sizeof shown, c >= 0x21 && c <= 0x7E ? "'%c'" : "byte 0x%02X", c);
    return std::string(shown) + " in " + std::string(what) + ": not a " + std::string(kind) + " digit";
}

std::string digit_fault(std::string_view text, bool hex, std::string_view what) {
    const bool prefixed = hex && hex_prefixed(text);
    // With a prefix the search starts behind it, or the x itself would be the fault: "0x1G" gives
    // the G at 3.
    const auto bad = text.find_first_not_of(prefixed ? kHexDigits : kDecimalDigits, prefixed ? 2 : 0);
    if (bad == std::string_view::npos) return {};
    std::string fault = misplaced_character(text, bad, what, prefixed ? "hex" : "decimal");
    if (hex && !prefixed && kSignsAndBlanks.find(text[bad]) == std::string_view::npos) {
        fault += " (hex only after 0x or 0X)";
    }
    return fault;
}

std::string with_fault(const std::string& refusal, std::string_view text, std::string_view what) {
    std::string fault;
    // A leading digit means a number was intended, so "12a" reports the a. Otherwise letters may
    // belong to a name, and only a sign or blank is reported.
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        fault = digit_fault(text, true, what);
    } else if (const auto at = text.find_first_of(kSignsAndBlanks); at != std::string_view::npos) {
        fault = misplaced_character(text, at, what, "");
    }
    return fault.empty() ? refusal : refusal + ": " + fault;
}

void refuse_number(const std::string& option, const std::string& text, const std::string& why, bool hex) {
    // Empty for text that is all digits, so 70000 as a port is refused by its range alone.
    const std::string fault = digit_fault(text, hex);
    throw Usage_error(option + " " + text + ": not " + why + (fault.empty() ? "" : ": " + fault));
}

Command_line::Command_line(int argc, char** argv) : m_Words(argv + (argc > 0 ? 1 : 0), argv + argc) {}

std::string Command_line::next() { return m_Words.at(m_Next++); }

std::string Command_line::value(const std::string& option) {
    if (done()) throw Usage_error(option + " wants a value");
    return next();
}

std::uint16_t port_value(const std::string& option, const std::string& text) {
    const auto n = parse_decimal(text);
    // refuse_number does not return, so the cast below sees only 1-65535 and loses nothing.
    if (!n || *n == 0 || *n > 65535) refuse_number(option, text, "a port (1-65535)");
    return static_cast<std::uint16_t>(*n);
}

std::uint64_t count_value(const std::string& option, const std::string& text, std::uint64_t max) {
    const auto n = parse_decimal(text);
    if (!n || *n > max) {
        // With the default max no 64-bit value is too large, so only unreadable text gets here and
        // the wording leaves out the limit.
        refuse_number(option, text,
                      max == std::numeric_limits<std::uint64_t>::max() ? std::string("a count (0 or more)")
                                                                       : "a count (0-" + std::to_string(max) + ")");
    }
    return *n;
}

std::chrono::milliseconds milliseconds_value(const std::string& option, const std::string& text) {
    const auto n = parse_decimal(text);
    if (!n || *n == 0 || *n > 2147483647u) refuse_number(option, text, "a time-out in ms (1-2147483647)");
    return std::chrono::milliseconds(static_cast<std::int64_t>(*n));
}

double positive_value(const std::string& option, const std::string& text, const std::string& what) {
    // strtod alone would take spaces, hex, "inf" and "nan": digits and one point only.
    const bool plain = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                       text.find('.') == text.rfind('.') && text != ".";
    // A very long run of digits can still overflow to infinity, and a tiny fraction can come out
    // as 0, hence the checks that follow.
    const double value = plain ? std::strtod(text.c_str(), nullptr) : 0.0;
    if (!plain || !std::isfinite(value) || value <= 0.0) {
        // The first character that is no digit, past a fraction's one point.
        const auto point = text.find_first_not_of(kDecimalDigits);
        // In "1.2.3" the search passes the point at 1 and reports the one at 3. In "0.0" it finds
        // nothing, and the refusal names no character.
        const auto at = point != std::string::npos && text[point] == '.'
                            ? text.find_first_not_of(kDecimalDigits, point + 1)
                            : point;
        const std::string fault = at == std::string::npos ? "" : ": " + misplaced_character(text, at, "it", "decimal");
        throw Usage_error(option + " " + text + ": not " + what + " above 0" + fault);
    }
    return value;
}

int refuse(const char* tool, const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", tool, why.c_str());
    return kUsageExit;
}

}  // namespace tsro::tools

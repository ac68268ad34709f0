// The test tools' command lines: the words read in turn, each option's value taken whole and
// checked as the tool's help states it, so that a value a tool cannot use ends it naming the
// option and the value instead of being read as 0, as a wrapped number or as a wait without end.
#ifndef TSRO_TOOLS_COMMAND_LINE_H
#define TSRO_TOOLS_COMMAND_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tsro::tools {

// The exit code of a command line a tool cannot use.
inline constexpr int kUsageExit = 2;

// A command line a tool cannot use; what() is the line that says why.
class Usage_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The words after the program's name, in turn.
class Command_line {
public:
    Command_line(int argc, char** argv);

    bool done() const noexcept { return m_Next == m_Words.size(); }
    std::size_t left() const noexcept { return m_Words.size() - m_Next; }
    // The next word; done() must be false.
    std::string next();
    // The word after `option`, its value: Usage_error "OPTION wants a value" when there is none.
    std::string value(const std::string& option);

private:
    std::vector<std::string> m_Words;
    std::size_t m_Next{0};
};

// A whole number as a person writes it: decimal digits, a leading zero changing nothing (010 is
// ten), or hex digits after 0x or 0X; nothing when a sign, a blank or any other character comes
// before, in or after it, or when it does not fit 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text);
// The same in decimal digits only, and in hex digits only (no 0x).
std::optional<std::uint64_t> parse_decimal(std::string_view text);
std::optional<std::uint64_t> parse_hex(std::string_view digits);

// Why `text` is no number up to `max` as parse_number reads it, in words that name it by `what`
// ("the header id"): "a sign before the header id", "a space in the header id", "a tab after the
// header id", "no hex digits after 0x in the header id" (0X as written), "'g' in the header id: not
// a decimal digit (hex only after 0x or 0X)",
// "the header id above 0xFFFFFFFF" (`max` written as the text is); empty when it is one.
std::string number_fault(std::string_view text, std::string_view what,
                         std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// What stands at text[at] where a digit of `kind` ("decimal", "hex") was wanted, in the same
// words: a sign or a blank (a space, a tab, ...) before, in or after `what`, or the character and
// why it is none.
std::string misplaced_character(std::string_view text, std::size_t at, std::string_view what, std::string_view kind);
// The character that keeps `text` from being a whole number, named as number_fault names it ("a
// space before it", "'x' in it: not a decimal digit"); with `hex`, hex digits after 0x or 0X are
// digits too. Empty when every character is a digit (a number out of range, no text).
std::string digit_fault(std::string_view text, bool hex, std::string_view what = "it");
// `refusal` of the name or number `text` and, where a character is at fault, ": " and its words
// with `what`: of a text that begins with a digit, a number as parse_number reads it, its first
// character that is none (digit_fault); of another, its first sign or blank, which no name has
// ("a space before it").
std::string with_fault(const std::string& refusal, std::string_view text, std::string_view what);

// The option's value read as the help gives it, or Usage_error "OPTION VALUE: not ..." and, when a
// character is at fault, ": " and digit_fault's words. Numbers are decimal (parse_decimal), whole
// unless said otherwise.

// A UDP or TCP port: 1-65535.
std::uint16_t port_value(const std::string& option, const std::string& text);
// A count: 0 or more, up to `max` (then "not a count (0-max)").
std::uint64_t count_value(const std::string& option, const std::string& text,
                          std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// A time-out in whole milliseconds: 1 up to 2147483647 (about 24 days, what a wait can take).
std::chrono::milliseconds milliseconds_value(const std::string& option, const std::string& text);
// A finite number above 0 (a fraction allowed); `what` names it in the refusal: "a time-out in
// seconds" gives "--timeout -1: not a time-out in seconds above 0: a sign before it".
double positive_value(const std::string& option, const std::string& text, const std::string& what);
// Usage_error "OPTION TEXT: not WHY", with ": " and digit_fault's words where a character is at fault.
[[noreturn]] void refuse_number(const std::string& option, const std::string& text, const std::string& why,
                                bool hex = false);

// Prints the one line "TOOL: WHY" on stderr; returns kUsageExit.
int refuse(const char* tool, const std::string& why);

}  // namespace tsro::tools

#endif  // TSRO_TOOLS_COMMAND_LINE_H

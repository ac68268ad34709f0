// The fields of the service catalogue as the SOME/IP tools see them: each field's value read from
// its SOME/IP bytes into JSON, and written from that JSON back to bytes. The JSON form is one
// object per record, each present member keyed by its data id (its TLV tag) in decimal:
// `[{"0":1,"1":42}]`; enumerations are numbers, as on the wire. One table for the probe and the
// provider, so that what one prints the other takes, but for the NaN and infinite floats, which
// JSON has no number for: printed NaN, Infinity and -Infinity (never null, an absent member's
// mark), they are given in hex.
#ifndef TSRO_TOOLS_KNOWN_FIELDS_H
#define TSRO_TOOLS_KNOWN_FIELDS_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tsro::tools {

struct Known_field {
    std::string_view service_id_text;
    std::string_view field;
    // The value as JSON text; nothing when the bytes do not match the field's record.
    std::optional<std::string> (*decode)(std::span<const std::uint8_t> bytes);
    // The SOME/IP bytes of a JSON value; std::invalid_argument naming the fault when the JSON is
    // not an array of objects whose keys are the record's data ids and whose values fit them (a
    // float member's value within a float's range). null stands for an absent member.
    std::vector<std::uint8_t> (*encode)(std::string_view json);
};

// Null when the catalogue has no such field.
const Known_field* known_field(std::string_view serviceIdText, std::string_view field) noexcept;

// The bytes of a value as both tools take it: JSON (from '[' on), encoded with the field's record
// `known`; or hex bytes (spaces allowed, "-" alone for none), taken as given, malformed or not.
// std::invalid_argument naming the fault: JSON for a field of no known record, JSON that does not
// fit the record, text that is neither.
std::vector<std::uint8_t> value_bytes(const Known_field* known, std::string_view text);

}  // namespace tsro::tools

#endif  // TSRO_TOOLS_KNOWN_FIELDS_H

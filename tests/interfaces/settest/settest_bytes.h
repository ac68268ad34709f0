// Byte helpers of the Set tests: hex text to bytes, and a field value's wire form.
#ifndef TSRO_TESTS_INTERFACES_SETTEST_SETTEST_BYTES_H
#define TSRO_TESTS_INTERFACES_SETTEST_SETTEST_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

#include "binding/serialization.h"

namespace settest_bytes {

using Bytes = std::vector<std::uint8_t>;

// "0000000A 0006" -> {0, 0, 0, 0x0A, 0, 6}; blanks are ignored.
inline Bytes Hex(std::string text) {
    std::erase(text, ' ');
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

template <typename Record>
Bytes Wire(const std::vector<Record>& value) {
    Bytes out;
    rk::com::someip::serialization::serialize_field_value(out, value);
    return out;
}

}  // namespace settest_bytes

#endif  // TSRO_TESTS_INTERFACES_SETTEST_SETTEST_BYTES_H

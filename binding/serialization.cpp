/*
 * Turns lengths, tags and integers into SOME/IP wire bytes appended to a caller's vector. The wire
 * type of a tag decides how wide a member's length field is, and the width and value then go
 * through a range check before the bytes are written. Both byte orders share one writing loop,
 * while tags bypass it.
 */
#include "binding/serialization.h"

#include <stdexcept>
#include <string>

namespace rk::com::someip::serialization {

std::size_t get_length_field_size_for_wire_type(Structure_tag::Wire_type wireType,
                                                const Serialization_properties& properties) {
    switch (wireType) {
        case Structure_tag::Wire_type::bits8:
        case Structure_tag::Wire_type::bits16:
        case Structure_tag::Wire_type::bits32:
        case Structure_tag::Wire_type::bits64:
            return 0;
        case Structure_tag::Wire_type::length_configured:
            // Wire type 4 does not encode a width itself, so one configured width has to hold for
            // arrays, strings and structs alike: 4,4,4 gives 4, while 4,2,4 throws.
            if (properties.array_length_field_size != properties.string_length_field_size ||
                properties.string_length_field_size != properties.struct_length_field_size ||
                properties.array_length_field_size == 0) {
                throw std::runtime_error(
                    "Violation of COM.PRS_SOMEIP_00215: All length fields must have same size and not be 0 when wire "
                    "type 4 is used (" +
                    std::to_string(properties.array_length_field_size) + "," +
                    std::to_string(properties.string_length_field_size) + "," +
                    std::to_string(properties.struct_length_field_size) + ")");
            }
            return static_cast<std::size_t>(properties.array_length_field_size);
        case Structure_tag::Wire_type::length8:
            return 1;
        case Structure_tag::Wire_type::length16:
            return 2;
        case Structure_tag::Wire_type::length32:
            return 4;
    }
    return 0;
}

void serialize_length_field_dispatch(std::uint64_t size, std::uint64_t value, std::vector<std::uint8_t>& out,
                                     const Serialization_properties& properties) {
    switch (size) {
        // Width 0 means no length field: nothing is appended and the value is not checked.
        case 0:
            return;
        case 1:
        case 2:
        case 4:
            // The first value that no longer fits is 2^(8*size): with size 1, 255 passes and 256
            // throws. The check comes before the write, so a throw leaves the output unchanged.
            if (size < 8 && value >= (std::uint64_t{1} << (8U * size))) {
                throw std::overflow_error(kLengthOverflowText);
            }
            detail::write_unsigned(out, value, static_cast<std::size_t>(size), properties);
            return;
        default:
            throw std::invalid_argument(kInvalidLengthFieldSizeText);
    }
}

void serialize_member_tag(std::vector<std::uint8_t>& out, const Structure_tag& tag) {
    // High byte first whatever byte order is configured: wire type 4 with data id 0x123 gives
    // 0x41, 0x23.
    out.push_back(tag.high_byte());
    out.push_back(tag.low_byte());
}

namespace detail {

void write_unsigned(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes,
                    const Serialization_properties& properties) {
    const bool little = properties.byte_order == byte_order::Byte_order::little_endian;
    for (std::size_t i = 0; i < bytes; ++i) {
        // For 0x1234 in two bytes, big endian shifts by 8 then 0 and appends 0x12, 0x34; little
        // endian shifts by 0 then 8 and appends 0x34, 0x12.
        const std::size_t shift = 8U * (little ? i : bytes - 1U - i);
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
    }
}

}  // namespace detail
}  // namespace rk::com::someip::serialization

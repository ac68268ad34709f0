/*
 * Reads SOME/IP values from a byte buffer without passing its end, and keeps nested records within
 * their announced lengths. Forward moves go through take(), which checks before it advances; a
 * violated bound is thrown as std::out_of_range. A record's decoder can test a length with
 * checked_end() and close with finish_span(), which skips what was left unread.
 */
#include "binding/deserialization.h"

namespace rk::com {

void Read_buffer::skip(std::uint64_t count) { (void)take(count); }

// Moves back only: at position 10 of 16 bytes, 4 goes to 4, 12 stays at 10, and 17 throws.
void Read_buffer::rewind(std::size_t position) {
    if (position > m_Bytes.size()) {
        throw std::out_of_range(someip::serialization::kSeekBeyondEndText);
    }
    m_Position = position < m_Position ? position : m_Position;
}

const std::uint8_t* Read_buffer::take(std::uint64_t count) {
    // Compared before adding, so a huge 64-bit count cannot wrap the position, which stays
    // unchanged on a throw.
    if (count > remaining()) {
        throw std::out_of_range(someip::serialization::kReadBeyondEndText);
    }
    const std::uint8_t* at = m_Bytes.data() + m_Position;
    m_Position += static_cast<std::size_t>(count);
    return at;
}

std::uint64_t Read_buffer::read_unsigned(std::size_t bytes,
                                         const someip::serialization::Serialization_properties& properties) {
    const std::uint8_t* at = take(bytes);
    const bool little = properties.byte_order == byte_order::Byte_order::little_endian;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Most significant byte first: 34 12 gives 0x1234 in little endian, 0x3412 otherwise.
        value = (value << 8U) | at[little ? bytes - 1U - i : i];
    }
    return value;
}

}  // namespace rk::com

namespace rk::com::someip::serialization::detail {

std::size_t checked_end(const Read_buffer& buffer, std::uint64_t length) {
    if (length > buffer.remaining()) {
        throw std::out_of_range(kInvalidEndPositionText);
    }
    return buffer.position() + static_cast<std::size_t>(length);
}

// With start 20, length 12 and position 28, four bytes are skipped; at position 34 it throws.
void finish_span(Read_buffer& buffer, std::size_t start, std::uint64_t length) {
    const std::uint64_t consumed = buffer.position() - start;
    if (consumed > length) {
        throw std::out_of_range(kRecordTooSmallText);
    }
    buffer.skip(length - consumed);
}

std::uint64_t read_member_length(Read_buffer& buffer, Structure_tag::Wire_type wireType,
                                 const Serialization_properties& properties) {
    switch (wireType) {
        case Structure_tag::Wire_type::bits8:
            return 1;
        case Structure_tag::Wire_type::bits16:
            return 2;
        case Structure_tag::Wire_type::bits32:
            return 4;
        case Structure_tag::Wire_type::bits64:
            return 8;
        case Structure_tag::Wire_type::length_configured:
        case Structure_tag::Wire_type::length8:
        case Structure_tag::Wire_type::length16:
        case Structure_tag::Wire_type::length32:
            return buffer.read_unsigned(get_length_field_size_for_wire_type(wireType, properties), properties);
    }
    return 0;
}

bool wire_types_compatible(Structure_tag::Wire_type expected, Structure_tag::Wire_type received) noexcept {
    // Relies on the length-counted types being numbered from 4 up; they may replace one another,
    // fixed sizes must match exactly.
    const auto lengthCounted = [](Structure_tag::Wire_type type) { return static_cast<unsigned>(type) >= 4U; };
    return expected == received || (lengthCounted(expected) && lengthCounted(received));
}

}  // namespace rk::com::someip::serialization::detail

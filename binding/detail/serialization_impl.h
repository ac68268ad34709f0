// Bodies of the serialisation templates.
#ifndef TSRO_BINDING_DETAIL_SERIALIZATION_IMPL_H
#define TSRO_BINDING_DETAIL_SERIALIZATION_IMPL_H

#include <bit>
#include <limits>
#include <stdexcept>

namespace rk::com::someip::serialization {

// Turns a vector of records into SOME/IP bytes appended to one output vector. serialize_array
// visits each record to measure it and again to write it, because a length stands in front of the
// bytes it counts. serialize_with_tag writes one member as tag, optional length and value, with
// the value's form chosen at compile time from its type. Nothing is rolled back on an exception:
// bytes appended before it stay in the output.
template <typename T>
void serialize_length_field(std::vector<std::uint8_t>& out, std::uint64_t value,
                            const Serialization_properties& properties) {
    static_assert(sizeof(T) == 4, "length fields of arrays and records are 4 bytes");
    // Checked while still 64 bits wide: 4294967295 passes, 4294967296 throws before any byte of
    // the length is appended.
    if (value > std::numeric_limits<T>::max()) {
        throw std::overflow_error(kLengthOverflowText);
    }
    detail::write_unsigned(out, value, sizeof(T), properties);
}

template <typename T>
void serialize_with_tag(std::vector<std::uint8_t>& out, const T& value, const Structure_tag& tag,
                        const Serialization_properties& properties) {
    serialize_member_tag(out, tag);
    const std::size_t lengthField = get_length_field_size_for_wire_type(tag.wire_type(), properties);
    // Zero means the wire type itself tells the reader the size. Otherwise the length must equal
    // the bytes appended below, since the reader finds the next member by it.
    if (lengthField > 0) {
        serialize_length_field_dispatch(lengthField, detail::value_size(value), out, properties);
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (properties.string_length_field_size == 0) {
            throw std::invalid_argument(kStringWithoutLengthText);
        }
        out.insert(out.end(), value.begin(), value.end());
    } else if constexpr (detail::is_vector<T>::value) {
        if (properties.array_length_field_size == 0) {
            throw std::invalid_argument(kVectorWithoutLengthText);
        }
        // Elements take 4 bytes each, as read_value expects, so three elements make 12 bytes.
        for (const auto& element : value) {
            detail::write_unsigned(out, static_cast<std::uint32_t>(element), 4, properties);
        }
    } else if constexpr (std::is_same_v<T, bool>) {
        out.push_back(value ? 1U : 0U);
    } else if constexpr (std::is_same_v<T, float>) {
        detail::write_unsigned(out, std::bit_cast<std::uint32_t>(value), 4, properties);
    } else if constexpr (std::is_same_v<T, double>) {
        detail::write_unsigned(out, std::bit_cast<std::uint64_t>(value), 8, properties);
    } else if constexpr (std::is_enum_v<T>) {
        using Underlying = std::make_unsigned_t<std::underlying_type_t<T>>;
        detail::write_unsigned(out, static_cast<Underlying>(value), sizeof(T), properties);
    } else {
        static_assert(std::is_integral_v<T>, "unsupported member kind");
        using Unsigned = std::make_unsigned_t<T>;
        // Going through the unsigned type of the same width avoids sign extension to 64 bits: an
        // int16_t of -2 is passed as 0xFFFE.
        detail::write_unsigned(out, static_cast<Unsigned>(value), sizeof(T), properties);
    }
}

namespace detail {

template <typename Record>
void serialize_array(std::vector<std::uint8_t>& out, const std::vector<Record>& value,
                     const Serialization_properties& properties) {
    std::uint64_t total = 0;
    for (const auto& record : value) {
        SizeAccumulator size(properties);
        record.visit(size);
        // The 4 is the record's own length field: records of 10 and 6 bytes give 14 + 10 = 24. An
        // empty vector gives 0, so only the array length is written.
        total += 4U + size.size();
    }
    serialize_length_field<unsigned int>(out, total, properties);
    if (properties.array_length_field_size == 0) {
        throw std::invalid_argument(kVectorWithoutLengthText);
    }
    out.reserve(out.size() + static_cast<std::size_t>(total));  // the records in one allocation
    for (const auto& record : value) {
        SizeAccumulator size(properties);
        record.visit(size);
        if (size.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::overflow_error(kLengthOverflowText);
        }
        write_unsigned(out, size.size(), 4, properties);
        // The members must fill exactly the size just written, or the reader would misplace the
        // next record.
        Member_writer writer(out, properties);
        record.visit(writer);
    }
}

}  // namespace detail
}  // namespace rk::com::someip::serialization

#endif  // TSRO_BINDING_DETAIL_SERIALIZATION_IMPL_H

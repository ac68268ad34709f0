// Reading of SOME/IP serialised field values: the inverse of serialization.h under the same
// settings. Every byte is read with a bounds check and every length is checked against the
// payload before anything is allocated for it, so malformed input ends in an exception of the
// standard family (std::out_of_range, std::runtime_error), never in a read past the payload.
#ifndef TSRO_BINDING_DESERIALIZATION_H
#define TSRO_BINDING_DESERIALIZATION_H

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "binding/optional.h"
#include "binding/serialization.h"

namespace rk::com {

// A private copy of the payload bytes and a read position.
class Read_buffer {
public:
    explicit Read_buffer(std::span<const std::uint8_t> bytes) : m_Bytes(bytes.begin(), bytes.end()) {}

    std::size_t size() const noexcept { return m_Bytes.size(); }
    std::size_t position() const noexcept { return m_Position; }
    std::size_t remaining() const noexcept { return m_Bytes.size() - m_Position; }
    bool at_end() const noexcept { return m_Position >= m_Bytes.size(); }
    // Back to a position already read (the start of a tag that belongs to a later member); a
    // position past the data fails.
    void rewind(std::size_t position);

    void skip(std::uint64_t count);
    const std::uint8_t* take(std::uint64_t count);
    std::uint64_t read_unsigned(std::size_t bytes, const someip::serialization::Serialization_properties& properties);

private:
    std::vector<std::uint8_t> m_Bytes;
    std::size_t m_Position{0};
};

}  // namespace rk::com

namespace rk::com::someip::serialization {

inline constexpr const char* kReadBeyondEndText = "Read beyond the end of the data buffer";
inline constexpr const char* kInvalidEndPositionText = "Deserialization calculated invalid end position.";
inline constexpr const char* kRecordTooSmallText =
    "Violation of [PRS_SOMEIP_00900]: Record length given by sender is too small. This is possibly due to a mismatch "
    "between the data models of sender and receiver.";
inline constexpr const char* kInvalidWireTypeText = "Invalid source tag wire type";
inline constexpr const char* kSeekBeyondEndText = "Seek beyond the end of the data buffer";
inline constexpr const char* kNoTagListText =
    "Deserialization of a type in TLV mode, but no tag list generated. This is an error in the generator.";

namespace detail {

// The end of a length-counted span that starts at the read position; beyond the payload fails.
std::size_t checked_end(const Read_buffer& buffer, std::uint64_t length);

// Bytes read since `start` against the span's length: more fails, fewer are skipped.
void finish_span(Read_buffer& buffer, std::size_t start, std::uint64_t length);

// Length of a member's value from its wire type: fixed for 0-3, the length field for 4-7.
std::uint64_t read_member_length(Read_buffer& buffer, Structure_tag::Wire_type wireType,
                                 const Serialization_properties& properties);

bool wire_types_compatible(Structure_tag::Wire_type expected, Structure_tag::Wire_type received) noexcept;

template <typename T>
T read_value(Read_buffer& buffer, std::uint64_t length, const Serialization_properties& properties) {
    if constexpr (std::is_same_v<T, std::string>) {
        const auto* bytes = buffer.take(length);  // checked before the string is sized
        return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    } else if constexpr (is_vector<T>::value) {
        static_assert(sizeof(typename T::value_type) == 4, "array members hold 32-bit integers or enumerations");
        const std::size_t end = checked_end(buffer, length);
        T elements;
        elements.reserve(static_cast<std::size_t>(length / 4U) + 1U);
        while (buffer.position() < end) {
            const auto raw = static_cast<std::uint32_t>(buffer.read_unsigned(4, properties));
            elements.push_back(static_cast<typename T::value_type>(raw));
        }
        return elements;
    } else if constexpr (std::is_same_v<T, bool>) {
        return (buffer.read_unsigned(1, properties) & 1U) != 0U;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(static_cast<std::uint32_t>(buffer.read_unsigned(4, properties)));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(buffer.read_unsigned(8, properties));
    } else if constexpr (std::is_enum_v<T>) {
        using Underlying = std::make_unsigned_t<std::underlying_type_t<T>>;
        return static_cast<T>(static_cast<Underlying>(buffer.read_unsigned(sizeof(T), properties)));
    } else {
        static_assert(std::is_integral_v<T>, "unsupported member kind");
        using Unsigned = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<Unsigned>(buffer.read_unsigned(sizeof(T), properties)));
    }
}

// A received value beyond the bound of its field (Bounded_record below). Refused like one that
// cannot be read; its own type lets a receiver count these floods apart.
inline constexpr const char* kTooManyRecordsText = "Value holds more records than its field allows";
inline constexpr const char* kTooManyArrayBytesText = "Value holds more array and text bytes than its field allows";
class Bound_exceeded : public std::length_error {
public:
    using std::length_error::length_error;
};

// What one received value may hold beyond its records' own size: the bytes of its arrays'
// elements and texts, counted as their members are read.
struct Array_budget {
    std::uint64_t used{0};
    std::uint64_t limit{UINT64_MAX};
};

// Reads the members of one record, in declaration order, up to the record's end.
class Custom_type_deserialize_dispatcher {
public:
    Custom_type_deserialize_dispatcher(Read_buffer& buffer, const Serialization_properties& properties, Tag_range tags,
                                       std::size_t recordEnd, Array_budget* budget = nullptr) noexcept
        : m_Buffer(&buffer), m_Properties(&properties), m_Tags(tags), m_End(recordEnd), m_Budget(budget) {}

    // The generated records visit their members as const; the record read into is a fresh,
    // non-const element of the result, so writing through the reference is sound.
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const Structure_tag& expected) {
        read_member(const_cast<ox::com::optional<T>&>(member), expected);
    }

private:
    bool record_done() const noexcept { return m_Buffer->at_end() || m_Buffer->position() >= m_End; }

    bool is_own_data_id(std::uint16_t dataId) const noexcept {
        for (const auto* tag = m_Tags.first; tag != m_Tags.second; ++tag) {
            if (tag->data_id() == dataId) return true;
        }
        return false;
    }

    template <typename T>
    void read_member(ox::com::optional<T>& member, const Structure_tag& expected) {
        for (;;) {
            if (record_done()) return;
            const std::size_t tagStart = m_Buffer->position();
            const auto* raw = m_Buffer->take(2);
            const Structure_tag received(static_cast<Structure_tag::Wire_type>((raw[0] >> 4U) & 7U),
                                         static_cast<std::uint16_t>(((raw[0] & 0x0FU) << 8U) | raw[1]));
            if (received.data_id() == expected.data_id()) {
                if (!wire_types_compatible(expected.wire_type(), received.wire_type())) {
                    throw std::runtime_error(kInvalidWireTypeText);
                }
                const std::uint64_t length = read_member_length(*m_Buffer, received.wire_type(), *m_Properties);
                if constexpr (std::is_same_v<T, std::string> || is_vector<T>::value) {
                    charge(length);
                }
                const std::size_t valueStart = m_Buffer->position();
                member = read_value<T>(*m_Buffer, length, *m_Properties);
                finish_span(*m_Buffer, valueStart, length);
                return;
            }
            if (is_own_data_id(received.data_id())) {
                m_Buffer->rewind(tagStart);  // a later member's tag: this one is absent
                return;
            }
            if (m_Tags.first == m_Tags.second) {
                throw std::runtime_error(kNoTagListText);
            }
            m_Buffer->skip(read_member_length(*m_Buffer, received.wire_type(), *m_Properties));
        }
    }

    // Before the array or text is made, so that a value over its bound allocates nothing for it.
    void charge(std::uint64_t length) {
        if (m_Budget == nullptr) return;
        if (length > m_Budget->limit - m_Budget->used) {
            throw Bound_exceeded(kTooManyArrayBytesText);
        }
        m_Budget->used += length;
    }

    Read_buffer* m_Buffer;
    const Serialization_properties* m_Properties;
    Tag_range m_Tags;
    std::size_t m_End;
    Array_budget* m_Budget;
};

// A generated record of a consumed field carries the catalogue's bound of one received value:
// at most max_records records and, where it has arrays or texts, max_array_bytes bytes of their
// elements and characters in all. One value then holds at most
// max_records * sizeof(Record) + max_array_bytes (plus the allocations' own overhead), whatever
// the datagram; a value beyond the bound is refused like one that cannot be read.
template <typename Record>
concept Bounded_record = requires {
    { Record::max_records } -> std::convertible_to<std::size_t>;
};
template <typename Record>
concept Array_bounded_record = requires {
    { Record::max_array_bytes } -> std::convertible_to<std::size_t>;
};

template <typename Record>
void deserialize_array(Read_buffer& buffer, std::vector<Record>& value, const Serialization_properties& properties) {
    const std::uint64_t arrayLength = buffer.read_unsigned(4, properties);
    const std::size_t arrayStart = buffer.position();
    const std::size_t arrayEnd = checked_end(buffer, arrayLength);
    Array_budget budget;
    if constexpr (Array_bounded_record<Record>) {
        budget.limit = Record::max_array_bytes;
    }
    while (buffer.position() < arrayEnd) {
        if constexpr (Bounded_record<Record>) {
            if (value.size() >= Record::max_records) {
                throw Bound_exceeded(kTooManyRecordsText);
            }
        }
        Record& record = value.emplace_back();
        const std::uint64_t recordLength = buffer.read_unsigned(4, properties);
        const std::size_t recordStart = buffer.position();
        const std::size_t recordEnd = checked_end(buffer, recordLength);
        Custom_type_deserialize_dispatcher reader(buffer, properties, Record::get_tlv_tags(), recordEnd, &budget);
        record.visit(reader);
        finish_span(buffer, recordStart, recordLength);
    }
    finish_span(buffer, arrayStart, arrayLength);
}

}  // namespace detail

// Reads a field value (a vector of generated records) from the start of `payload`; bytes after
// the array are not looked at. Throws on malformed input; nothing partly read is returned.
template <typename Record>
std::vector<Record> deserialize_field_value(std::span<const std::uint8_t> payload,
                                            const Serialization_properties& properties = kSerialization_properties) {
    Read_buffer buffer(payload);
    std::vector<Record> value;
    detail::deserialize_array(buffer, value, properties);
    return value;
}

}  // namespace rk::com::someip::serialization

#endif  // TSRO_BINDING_DESERIALIZATION_H

// SOME/IP serialisation of field values: a dynamic-length array of records whose members are
// tagged (TLV). Every length field is computed by a size pass before the bytes it counts, so the
// output is written front to back and never patched.
#ifndef TSRO_BINDING_SERIALIZATION_H
#define TSRO_BINDING_SERIALIZATION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "binding/optional.h"

namespace rk::com::byte_order {
// 1234 is little endian; every other value means big endian.
enum class Byte_order : std::uint32_t { little_endian = 1234, big_endian = 4321 };
}  // namespace rk::com::byte_order

namespace rk::com::someip::serialization {

// 16-bit member tag, held as its two wire bytes: reserved bit, wire type (3 bits), data id (12).
class Structure_tag {
public:
    enum class Wire_type : std::uint8_t {
        bits8 = 0,
        bits16 = 1,
        bits32 = 2,
        bits64 = 3,
        length_configured = 4,
        length8 = 5,
        length16 = 6,
        length32 = 7,
    };

    constexpr Structure_tag() noexcept = default;
    constexpr Structure_tag(Wire_type wireType, std::uint16_t dataId) noexcept
        : m_High(static_cast<std::uint8_t>(((static_cast<unsigned>(wireType) & 7U) << 4U) | ((dataId >> 8U) & 0x0FU))),
          m_Low(static_cast<std::uint8_t>(dataId & 0xFFU)) {}

    constexpr Wire_type wire_type() const noexcept { return static_cast<Wire_type>((m_High / 16U) % 8U); }
    constexpr std::uint16_t data_id() const noexcept {
        return static_cast<std::uint16_t>(((m_High & 0x0FU) << 8U) | m_Low);
    }
    constexpr std::uint16_t value() const noexcept { return static_cast<std::uint16_t>((m_High << 8U) | m_Low); }
    constexpr std::uint8_t high_byte() const noexcept { return m_High; }
    constexpr std::uint8_t low_byte() const noexcept { return m_Low; }

private:
    std::uint8_t m_High{0};
    std::uint8_t m_Low{0};
};

// A record's tags, first and past-the-end, in member declaration order.
using Tag_range = std::pair<const Structure_tag*, const Structure_tag*>;

struct Serialization_properties {
    std::uint64_t reserved_id;               // not read by any serialisation step
    byte_order::Byte_order byte_order;       // of length fields and values; tags are always high byte first
    std::uint32_t reserved_version;          // not read by any serialisation step
    std::uint64_t array_length_field_size;   // bytes; must not be 0
    std::uint64_t string_length_field_size;  // bytes; must not be 0 for a string member
    std::uint64_t struct_length_field_size;  // bytes
};

// The settings of every serialisation in this system.
inline constexpr Serialization_properties kSerialization_properties{0, byte_order::Byte_order::big_endian, 1, 4, 4, 4};

inline constexpr const char* kLengthOverflowText = "Calculated record length does not fit into configured length field";
inline constexpr const char* kVectorWithoutLengthText =
    "Vectors must have a length field that deserializer can also deserialize it. Violation of PRS_SOMEIP_00376 & "
    "PRS_SOMEIP_00107!";
inline constexpr const char* kStringWithoutLengthText =
    "Dynamic strings must have a length field. Violation of PRS_SOMEIP_00089!";
inline constexpr const char* kInvalidLengthFieldSizeText = "Invalid value for length field size.";

// Length-field size in bytes of a wire type: 0 for 0-3, 1/2/4 for 5/6/7, the common configured
// size for 4 (runtime_error unless the three sizes are equal and not 0).
std::size_t get_length_field_size_for_wire_type(Structure_tag::Wire_type wireType,
                                                const Serialization_properties& properties);

// Writes `value` in `size` bytes (0, 1, 2 or 4) in the configured byte order.
void serialize_length_field_dispatch(std::uint64_t size, std::uint64_t value, std::vector<std::uint8_t>& out,
                                     const Serialization_properties& properties);

// Writes a 4-byte length field; overflow_error above 4294967295.
template <typename T>
void serialize_length_field(std::vector<std::uint8_t>& out, std::uint64_t value,
                            const Serialization_properties& properties);

void serialize_member_tag(std::vector<std::uint8_t>& out, const Structure_tag& tag);

// Tag, member length field (wire types 4-7) and value of one present member.
template <typename T>
void serialize_with_tag(std::vector<std::uint8_t>& out, const T& value, const Structure_tag& tag,
                        const Serialization_properties& properties);

namespace detail {

void write_unsigned(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t bytes,
                    const Serialization_properties& properties);

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// Bytes of a member's value on the wire, without tag and length field.
template <typename T>
std::uint64_t value_size(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value.size();
    } else if constexpr (is_vector<T>::value) {
        static_assert(sizeof(typename T::value_type) == 4, "array members hold 32-bit integers or enumerations");
        return static_cast<std::uint64_t>(value.size()) * 4U;
    } else {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>,
                      "a record member is a number, bool, enum, string or array");
        return sizeof(T);
    }
}

// The size pass: adds each present member's tag, length field and value.
class SizeAccumulator {
public:
    explicit SizeAccumulator(const Serialization_properties& properties) noexcept : m_Properties(&properties) {}

    template <typename T>
    void operator()(const ox::com::optional<T>& member, const Structure_tag& tag) {
        if (member.has_value()) {
            m_Size += 2U + get_length_field_size_for_wire_type(tag.wire_type(), *m_Properties) + value_size(*member);
        }
    }
    std::uint64_t size() const noexcept { return m_Size; }

private:
    std::uint64_t m_Size{0};
    const Serialization_properties* m_Properties;
};

class Member_writer {
public:
    Member_writer(std::vector<std::uint8_t>& out, const Serialization_properties& properties) noexcept
        : m_Out(&out), m_Properties(&properties) {}

    template <typename T>
    void operator()(const ox::com::optional<T>& member, const Structure_tag& tag) {
        if (member.has_value()) {
            serialize_with_tag(*m_Out, *member, tag, *m_Properties);
        }
    }

private:
    std::vector<std::uint8_t>* m_Out;
    const Serialization_properties* m_Properties;
};

// A field value under explicit settings; serialize_field_value uses the system's settings.
template <typename Record>
void serialize_array(std::vector<std::uint8_t>& out, const std::vector<Record>& value,
                     const Serialization_properties& properties);

}  // namespace detail

// Appends the SOME/IP form of a field value (a vector of generated records) to `out`.
template <typename Record>
void serialize_field_value(std::vector<std::uint8_t>& out, const std::vector<Record>& value) {
    detail::serialize_array(out, value, kSerialization_properties);
}

}  // namespace rk::com::someip::serialization

#include "binding/detail/serialization_impl.h"

#endif  // TSRO_BINDING_SERIALIZATION_H

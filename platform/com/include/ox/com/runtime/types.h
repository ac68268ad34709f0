// Identifiers and payloads exchanged between the binding and the communication runtime.
#ifndef TSRO_PLATFORM_OX_COM_RUNTIME_TYPES_H
#define TSRO_PLATFORM_OX_COM_RUNTIME_TYPES_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ox::com::runtime {

// Full name of a service interface, e.g. "nkt::services::allwheeldrive::AllWheelDrive".
class Service_id {
public:
    Service_id() = default;
    explicit Service_id(std::string text) : m_Text(std::move(text)) {}
    const std::string& to_string() const noexcept { return m_Text; }
    friend bool operator==(const Service_id&, const Service_id&) = default;

private:
    std::string m_Text;
};

// Name of one service instance, e.g. "AllWheelDrive_ProvidedSomeipServiceInstance".
class Instance_id {
public:
    Instance_id() = default;
    explicit Instance_id(std::string text) : m_Text(std::move(text)) {}
    explicit Instance_id(const char* text) : m_Text(text) {}
    const std::string& to_string() const noexcept { return m_Text; }
    friend bool operator==(const Instance_id&, const Instance_id&) = default;
    // By text, so that instance ids can key a map.
    friend bool operator<(const Instance_id& a, const Instance_id& b) noexcept { return a.m_Text < b.m_Text; }

private:
    std::string m_Text;
};

// One serialised payload: the bytes [first, last) of a shared buffer, in the given serialization
// type (0: SOME/IP).
struct Serialized_payload {
    std::uint32_t serialization_type{0};
    std::shared_ptr<std::vector<std::uint8_t>> buffer;
    const std::uint8_t* first{nullptr};
    const std::uint8_t* last{nullptr};

    std::vector<std::uint8_t> bytes() const {
        return first == nullptr ? std::vector<std::uint8_t>{} : std::vector<std::uint8_t>(first, last);
    }
};

// A payload covering the whole content of `buffer` (which must outlive no one: it is shared).
inline Serialized_payload make_payload(std::uint32_t type, std::shared_ptr<std::vector<std::uint8_t>> buffer) {
    Serialized_payload payload;
    payload.serialization_type = type;
    if (buffer) {
        payload.first = buffer->data();
        payload.last = buffer->data() + buffer->size();
    }
    payload.buffer = std::move(buffer);
    return payload;
}

}  // namespace ox::com::runtime

#endif  // TSRO_PLATFORM_OX_COM_RUNTIME_TYPES_H

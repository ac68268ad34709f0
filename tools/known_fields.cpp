#include "tools/known_fields.h"

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "binding/deserialization.h"
#include "binding/serialization.h"
#include "interfaces/catalogue_fields.h"
#include "tools/pdu_tunnel.h"

namespace tsro::tools {
namespace {

using nlohmann::json;
using rk::com::someip::serialization::Structure_tag;

template <typename T>
struct is_vector : std::false_type {};
template <typename T, typename A>
struct is_vector<std::vector<T, A>> : std::true_type {};

// ---- bytes to JSON ----

// A member's value as JSON text; NaN and the infinities, which JSON has no number for (a JSON
// writer makes them null, an absent member's mark), as JavaScript writes them.
template <typename T>
std::string value_text(const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) return "NaN";
        if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    }
    if constexpr (is_vector<T>::value) {
        std::string text = "[";
        for (const auto& element : value) text += (text.size() > 1 ? "," : "") + value_text(element);
        return text + "]";
    } else {
        return json(value).dump();  // throws on a string that is not UTF-8
    }
}

// One record's members in the order of a JSON object's keys (as text), as the JSON form has them.
class Member_printer {
public:
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const Structure_tag& tag) {
        if (member.has_value()) m_Members[std::to_string(tag.data_id())] = value_text(*member);
    }
    std::string take() const {
        std::string text = "{";
        for (const auto& [key, value] : m_Members) text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + value;
        return text + "}";
    }

private:
    std::map<std::string, std::string> m_Members;
};

template <typename Record>
std::optional<std::string> decode_field(std::span<const std::uint8_t> bytes) {
    try {
        std::string records = "[";
        for (const auto& record : rk::com::someip::serialization::deserialize_field_value<Record>(bytes)) {
            Member_printer printer;
            record.visit(printer);
            records += (records.size() > 1 ? "," : "") + printer.take();
        }
        return records + "]";
    } catch (const std::exception&) {  // a mismatch, or a string that is not UTF-8
        return std::nullopt;
    }
}

// ---- JSON to bytes ----

[[noreturn]] void refuse(const std::string& key, const char* what) {
    throw std::invalid_argument("member " + key + ": " + what);
}

// An integer or enumeration member from a JSON integer that fits it.
template <typename T>
T integer_from(const json& value, const std::string& key) {
    using Number = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>::type;
    if (!value.is_number_integer()) refuse(key, "not an integer");
    if constexpr (std::is_signed_v<Number>) {
        if (value.is_number_unsigned() ? value.get<std::uint64_t>() > std::uint64_t{std::numeric_limits<Number>::max()}
                                       : (value.get<std::int64_t>() < std::numeric_limits<Number>::min() ||
                                          value.get<std::int64_t>() > std::numeric_limits<Number>::max())) {
            refuse(key, "out of range");
        }
        return static_cast<T>(static_cast<Number>(value.get<std::int64_t>()));
    } else {
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<Number>::max()) {
            refuse(key, "out of range");
        }
        return static_cast<T>(static_cast<Number>(value.get<std::uint64_t>()));
    }
}

template <typename T>
T member_from(const json& value, const std::string& key) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) refuse(key, "not true or false");
        return value.get<bool>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) refuse(key, "not a number");
        const double number = value.get<double>();
        // What rounds to the largest finite T is taken; from half-way between it and 2^128 on, a
        // float member would be an infinity.
        constexpr double kBeyond = std::is_same_v<T, float> ? 0x1.ffffffp+127 : std::numeric_limits<double>::infinity();
        if (std::fabs(number) >= kBeyond) refuse(key, "out of range");
        return static_cast<T>(number);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) refuse(key, "not a string");
        return value.get<std::string>();
    } else if constexpr (is_vector<T>::value) {
        if (!value.is_array()) refuse(key, "not an array");
        T elements;
        for (const auto& element : value) elements.push_back(integer_from<typename T::value_type>(element, key));
        return elements;
    } else {
        return integer_from<T>(value, key);
    }
}

// Fills the members named in one JSON object; the keys it leaves are not the record's.
class Member_reader {
public:
    explicit Member_reader(json& object) : m_Object(&object) {}

    // The generated records visit their members as const; the record filled is a fresh,
    // non-const element of the value being built, so writing through the reference is sound.
    template <typename T>
    void operator()(const ox::com::optional<T>& member, const Structure_tag& tag) {
        const std::string key = std::to_string(tag.data_id());
        const auto it = m_Object->find(key);
        if (it == m_Object->end()) return;
        if (!it->is_null()) const_cast<ox::com::optional<T>&>(member) = member_from<T>(*it, key);
        m_Object->erase(it);
    }

private:
    json* m_Object;
};

template <typename Record>
std::vector<std::uint8_t> encode_field(std::string_view text) {
    json value;
    try {
        value = json::parse(text);
    } catch (const json::exception& e) {
        // A value the probe printed (NaN, Infinity) is not JSON; its hex form holds it.
        const bool unnumbered =
            text.find("NaN") != std::string_view::npos || text.find("Infinity") != std::string_view::npos;
        throw std::invalid_argument(
            unnumbered ? std::string("not JSON: NaN and infinity have no JSON form: give the value in hex")
                       : std::string("not JSON: ") + e.what());
    }
    if (!value.is_array()) throw std::invalid_argument("not an array of records");
    std::vector<Record> records;
    for (auto& object : value) {
        if (!object.is_object()) throw std::invalid_argument("a record that is not an object");
        Member_reader reader(object);
        records.emplace_back().visit(reader);
        if (!object.empty()) refuse(object.begin().key(), "no such data id in the record");
    }
    std::vector<std::uint8_t> bytes;
    rk::com::someip::serialization::serialize_field_value(bytes, records);
    return bytes;
}

template <typename Field>
constexpr Known_field known_of(std::string_view serviceIdText, std::string_view field) {
    using Record = typename Field::FieldType::value_type;
    return {serviceIdText, field, &decode_field<Record>, &encode_field<Record>};
}

#define TSRO_KNOWN_FIELD(Interface, field) known_of<Interface::field>(Interface::service_id, #field),
const Known_field kKnownFields[] = {TSRO_CATALOGUE_FIELDS(TSRO_KNOWN_FIELD)};
#undef TSRO_KNOWN_FIELD

}  // namespace

const Known_field* known_field(std::string_view serviceIdText, std::string_view field) noexcept {
    for (const auto& k : kKnownFields) {
        if (k.service_id_text == serviceIdText && k.field == field) return &k;
    }
    return nullptr;
}

std::vector<std::uint8_t> value_bytes(const Known_field* known, std::string_view text) {
    if (!text.empty() && text.front() == '[') {
        if (known == nullptr) throw std::invalid_argument("no record known for the field, give hex");
        return known->encode(text);
    }
    auto hex = ParseHex(text);
    if (text.empty() || !hex) throw std::invalid_argument("value is neither JSON nor hex");
    return std::move(*hex);
}

}  // namespace tsro::tools

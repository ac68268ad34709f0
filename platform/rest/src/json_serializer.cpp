/*
 * Turns JSON text into object graph nodes and back. Reading goes over the text twice: a first pass
 * that builds nothing settles validity, top-level kind and depth, and only then is a document
 * parsed and copied into nodes by FromJson. Writing builds a document with ToJson and dumps it.
 * Both conversions recurse once per nesting level; reading is bounded by kMaxDepth, writing has no
 * bound of its own. Precheck and FromJson must count depth alike, or they would disagree on what
 * is refused.
 */
#include "ara/rest/serialize/json_serializer.h"

#include "ara/rest/exception.h"
#include "json_convert.h"

namespace ara::rest {
namespace detail {

Json ToJson(const ogm::Node& node) {
    switch (node.GetKind()) {
        case ogm::Kind::kNull:
            return nullptr;
        case ogm::Kind::kBool:
            return static_cast<const ogm::Bool&>(node).GetValue();
        case ogm::Kind::kInt:
            return static_cast<const ogm::Int&>(node).GetValue();
        case ogm::Kind::kReal:
            // The document stores floats as double, so any precision beyond that is lost here.
            return static_cast<double>(static_cast<const ogm::Real&>(node).GetValue());
        case ogm::Kind::kString:
            return static_cast<const ogm::String&>(node).GetValue();
        case ogm::Kind::kArray: {
            const auto& array = static_cast<const ogm::Array&>(node);
            Json json = Json::array();
            for (std::size_t i = 0; i < array.Size(); ++i) {
                json.push_back(ToJson(array.At(i)));
            }
            return json;
        }
        case ogm::Kind::kObject: {
            Json json = Json::object();
            for (const auto& field : static_cast<const ogm::Object&>(node).GetFields()) {
                // Fields keep the order they come in. A repeated name overwrites the earlier value
                // and keeps its place.
                json[field.GetName()] = ToJson(field.GetValue());
            }
            return json;
        }
    }
    return nullptr;
}

// `maxDepth` is the number of levels left, this value's included. With 2, {"a":1} and {"a":[]}
// pass, while {"a":[1]} throws at the 1, which is reached with 0.
std::unique_ptr<ogm::Node> FromJson(const Json& json, std::size_t maxDepth) {
    if (maxDepth == 0) {
        throw ParseException("JSON nested too deeply");
    }
    switch (json.type()) {
        case Json::value_t::null:
            return std::make_unique<ogm::Null>();
        case Json::value_t::boolean:
            return std::make_unique<ogm::Bool>(json.get<bool>());
        case Json::value_t::number_integer:
            return std::make_unique<ogm::Int>(json.get<long>());
        // The parser gives non-negative integers this type, so ordinary numbers come through here.
        // With a 64-bit long, 9223372036854775807 is still an Int and 9223372036854775808 becomes
        // a Real.
        case Json::value_t::number_unsigned: {
            const auto value = json.get<unsigned long long>();
            if (value <= static_cast<unsigned long long>(std::numeric_limits<long>::max())) {
                return std::make_unique<ogm::Int>(static_cast<long>(value));
            }
            return std::make_unique<ogm::Real>(static_cast<long double>(value));
        }
        case Json::value_t::number_float:
            return std::make_unique<ogm::Real>(json.get<double>());
        case Json::value_t::string:
            return std::make_unique<ogm::String>(json.get<std::string>());
        case Json::value_t::array: {
            auto array = std::make_unique<ogm::Array>();
            for (const auto& item : json) {
                array->Append(FromJson(item, maxDepth - 1));
            }
            return array;
        }
        case Json::value_t::object: {
            auto object = std::make_unique<ogm::Object>();
            for (const auto& [key, value] : json.items()) {
                object->SetField(key, FromJson(value, maxDepth - 1));
            }
            return object;
        }
        default:
            throw ParseException("unsupported JSON value");
    }
}

}  // namespace detail

namespace {

// Reads the whole text and builds nothing: a document of a body nested thousands of levels deep
// would take memory for every level before its depth could be refused. The parser's own state is
// one bit a level. The text is read to its end so that a refused text gets the reason it would
// get from a full parse: invalid text first, then a text that is no object, then the depth.
class Precheck final : public nlohmann::json_sax<detail::Json> {
public:
    explicit Precheck(std::size_t maxDepth) : m_MaxDepth(maxDepth) {}

    // Returning true keeps the parser going; a false from any callback would end the parse and
    // read as invalid text.
    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override {
        // Nothing is open only at the top-level value, so nested objects don't set this.
        if (m_Open == 0) m_IsObject = true;
        return Open();
    }
    // A name is no value and takes no level of its own.
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    // Makes sax_parse return false instead of throwing, so the caller picks the exception.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool IsObject() const { return m_IsObject; }
    // As FromJson counts: the top level is 0, and no value may sit at level `maxDepth`.
    bool TooDeep() const { return m_TooDeep; }

private:
    // With a limit of 2, [[]] passes, but in [[1]] the 1 finds two containers open and is too
    // deep. The flag is never cleared.
    bool Value() {
        if (m_Open >= m_MaxDepth) m_TooDeep = true;
        return true;
    }
    bool Open() {
        // Before the increment, because a container sits at the level around it and only its
        // contents are one deeper.
        Value();
        ++m_Open;
        return true;
    }
    bool Close() {
        --m_Open;
        return true;
    }

    std::size_t m_MaxDepth;
    // Containers open at this point, which is the level of the next value.
    std::size_t m_Open{0};
    bool m_IsObject{false};
    bool m_TooDeep{false};
};

}  // namespace

namespace serialize {

// Throws ParseException for any text it refuses; empty text counts as invalid.
std::shared_ptr<ogm::Object> JSONSerializer::Deserialize(std::string_view text) const {
    Precheck check(kMaxDepth);
    if (!detail::Json::sax_parse(text.begin(), text.end(), &check)) {
        throw ParseException("invalid JSON text");
    }
    if (!check.IsObject()) {
        throw ParseException("JSON text is not an object");
    }
    if (check.TooDeep()) {
        throw ParseException("JSON nested too deeply");
    }
    // Safe on memory only after the checks above, since this builds the whole document. The last
    // argument turns exceptions off, so a failure shows as a discarded value.
    detail::Json json = detail::Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        throw ParseException("invalid JSON text");
    }
    auto node = detail::FromJson(json, kMaxDepth);
    // The cast relies on the IsObject check: FromJson returns an Object for a top-level object.
    return std::shared_ptr<ogm::Object>(static_cast<ogm::Object*>(node.release()));
}

// Compact, on one line, with non-ASCII text left as UTF-8. Invalid UTF-8 in a string is written as
// the replacement character, where the default handler would throw.
std::string JSONSerializer::Serialize(const ogm::Node& node) const {
    return detail::ToJson(node).dump(-1, ' ', false, detail::Json::error_handler_t::replace);
}

}  // namespace serialize
}  // namespace ara::rest

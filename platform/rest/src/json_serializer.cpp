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
                json[field.GetName()] = ToJson(field.GetValue());
            }
            return json;
        }
    }
    return nullptr;
}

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

namespace serialize {

std::shared_ptr<ogm::Object> JSONSerializer::Deserialize(std::string_view text) const {
    detail::Json json = detail::Json::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        throw ParseException("invalid JSON text");
    }
    if (!json.is_object()) {
        throw ParseException("JSON text is not an object");
    }
    auto node = detail::FromJson(json, kMaxDepth);
    return std::shared_ptr<ogm::Object>(static_cast<ogm::Object*>(node.release()));
}

std::string JSONSerializer::Serialize(const ogm::Node& node) const {
    return detail::ToJson(node).dump(-1, ' ', false, detail::Json::error_handler_t::replace);
}

}  // namespace serialize
}  // namespace ara::rest

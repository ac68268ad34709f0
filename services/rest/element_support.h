// The checks and writes shared by all REST element classes: a typed setter checks the value
// against the interface model (std::domain_error otherwise, see RangeErrors for numbers) and
// writes through the library.
#ifndef TSRO_SERVICES_REST_ELEMENT_SUPPORT_H
#define TSRO_SERVICES_REST_ELEMENT_SUPPORT_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "ara/rest/allocator.h"
#include "ara/rest/ogm.h"
#include "ara/rest/serialize/json_serializer.h"
#include "ara/rest/uri.h"
#include "ara/rest/uuid.h"
#include "services/rest/range_errors.h"
#include "teka/server.h"

namespace teka::server::detail {

using AllowedList = std::vector<std::string, ara::rest::StdAllocator<std::string>>;

inline AllowedList MakeList(std::span<const char* const> texts) {
    AllowedList list{ara::rest::StdAllocator<std::string>(ara::rest::GetDefaultAllocator())};
    for (const char* text : texts) list.emplace_back(text);
    return list;
}
inline AllowedList MakeList(std::initializer_list<const char*> texts) {
    return MakeList(std::span<const char* const>(texts.begin(), texts.size()));
}

// Raw signal value to enumeration text.
using ValueMap = std::map<unsigned char, std::string>;

// The texts keyed 0, 1, 2 ... in their order.
inline ValueMap MapOf(std::span<const char* const> texts) {
    ValueMap map;
    unsigned char key = 0;
    for (const char* text : texts) map.emplace(key++, text);
    return map;
}

// Adds the field when the element lacks it; true when it did, so that the first write is forced.
template <typename T>
bool AddMissing(BaseXObject& element, const char* name) {
    if (element.HasField(name)) return false;
    element.AddField<T>(name);
    return true;
}

inline bool SetInt(BaseXObject& element, const char* name, long value, long min, long max) {
    if (value < min || value > max) return RangeErrors::Refuse("Value out of range");
    const bool added = AddMissing<ara::rest::ogm::Int>(element, name);
    return element.SetFieldValue<ara::rest::ogm::Int>(name, value, added);
}

// An integer that the model gives no limits.
inline bool SetInt(BaseXObject& element, const char* name, long value) {
    const bool added = AddMissing<ara::rest::ogm::Int>(element, name);
    return element.SetFieldValue<ara::rest::ogm::Int>(name, value, added);
}

inline bool SetReal(BaseXObject& element, const char* name, long double value, long double max) {
    if (std::isnan(value) || value < 0.0L || value > max) return RangeErrors::Refuse("Value out of range");
    const bool added = AddMissing<ara::rest::ogm::Real>(element, name);
    return element.SetFieldValue<ara::rest::ogm::Real>(name, value, added);
}

inline bool SetBool(BaseXObject& element, const char* name, bool value) {
    const bool added = AddMissing<ara::rest::ogm::Bool>(element, name);
    return element.SetFieldValue<ara::rest::ogm::Bool>(name, value, added);
}

// A text out of no list; unlike an enumeration its first write is forced, like a number's.
inline bool SetFreeText(BaseXObject& element, const char* name, const std::string& value) {
    const bool added = AddMissing<ara::rest::ogm::String>(element, name);
    return element.SetFieldValue<ara::rest::ogm::String>(name, value, added);
}

inline void CheckText(const std::string& value, const AllowedList& allowed) {
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        throw std::domain_error("Unsupported type: " + value);
    }
}

inline bool SetText(BaseXObject& element, const char* name, const std::string& value, const AllowedList& allowed) {
    CheckText(value, allowed);
    if (!element.HasField(name)) element.AddField<ara::rest::ogm::String>(name);
    return element.SetFieldValue<ara::rest::ogm::String>(name, value, false);
}

inline void Remove(BaseXObject& element, const char* name) {
    if (element.HasField(name)) element.RemoveField(name);
}

// The pending value of the latest open transaction, else the stored one, else "".
inline std::string TextOf(const BaseType& element, const char* name) {
    if (!element.HasField(name)) return {};
    if (auto transaction = element.GetLatestActiveTransaction(); transaction && transaction->HasField(name)) {
        return transaction->GetFieldValue<ara::rest::ogm::String>(name);
    }
    return element.GetFieldValue<ara::rest::ogm::String>(name);
}

// The integer "elementId", 0 when the element has none.
inline long ElementIdOf(const BaseType& element) {
    return element.HasField("elementId") ? element.GetFieldValue<ara::rest::ogm::Int>("elementId") : 0L;
}

inline ara::rest::Uri MakeUri(const std::string& path) {
    return ara::rest::Uri::Builder(path, ara::rest::GetDefaultAllocator()).ToUri();
}

// The element's own URI, or the resource path, a slash and the UUID when it has none.
inline ara::rest::Uri ElementUri(const ara::rest::Uri& given, const char* resourcePath, const ara::rest::Uuid& uuid) {
    return given.IsEmpty() ? MakeUri(std::string(resourcePath) + "/" + uuid.ToString()) : given;
}

inline ara::rest::Uri EmptyUri() { return ara::rest::Uri::Builder(ara::rest::GetDefaultAllocator()).ToUri(); }

inline std::shared_ptr<const ara::rest::ogm::Object> Spec(const char* json) {
    return ara::rest::serialize::JSONSerializer().Deserialize(json);
}

// A node of a server's tree; `noMemory` is the error's text when the allocator has no room.
template <typename T>
std::shared_ptr<T> MakeNode(const char* noMemory) {
    auto node = ara::rest::MakeSharedPointer<T>();
    if (!node) throw std::runtime_error(noMemory);
    return node;
}

inline bool AcceptGet(std::shared_ptr<BaseXObject>, ServerReply&) { return true; }

}  // namespace teka::server::detail

#endif  // TSRO_SERVICES_REST_ELEMENT_SUPPORT_H

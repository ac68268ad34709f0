/*
 * Gives the array and object nodes of a value tree deep copies and structural comparison. Each
 * node owns its children, so copying clones the whole subtree and Equals walks both trees in step.
 * Object fields sit in a vector, which keeps their insertion order and makes lookup linear.
 */
#include "ara/rest/ogm.h"

namespace ara::rest::ogm {

Array::Array(const Array& other) : Node(Kind::kArray) {
    m_Items.reserve(other.m_Items.size());
    for (const auto& item : other.m_Items) {
        m_Items.push_back(item->Clone());
    }
}

Array& Array::operator=(const Array& other) {
    if (this != &other) {
        // Cloned into a temporary first, so that this array keeps its old items if a clone throws.
        Array copy(other);
        m_Items = std::move(copy.m_Items);
    }
    return *this;
}

Array Array::FromStrings(const std::vector<std::string>& texts) {
    Array array;
    for (const auto& text : texts) {
        array.Append(std::make_unique<String>(text));
    }
    return array;
}

bool Array::Equals(const Node& other) const noexcept {
    // The kind must be checked before the cast below, which does no check of its own.
    if (other.GetKind() != Kind::kArray) return false;
    const auto& items = static_cast<const Array&>(other).m_Items;
    if (items.size() != m_Items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!m_Items[i]->Equals(*items[i])) return false;
    }
    return true;
}

Object::Object(const Object& other) : Node(Kind::kObject) {
    m_Fields.reserve(other.m_Fields.size());
    for (const auto& field : other.m_Fields) {
        m_Fields.emplace_back(field.m_Name, field.m_Value->Clone());
    }
}

Object& Object::operator=(const Object& other) {
    if (this != &other) {
        Object copy(other);
        m_Fields = std::move(copy.m_Fields);
    }
    return *this;
}

const Node* Object::GetField(std::string_view name) const noexcept {
    for (const auto& field : m_Fields) {
        if (field.m_Name == name) return field.m_Value.get();
    }
    return nullptr;
}

// A known name keeps its position and gets the new value. The value must not be null, since
// copying and comparing dereference it unchecked.
void Object::SetField(std::string name, std::unique_ptr<Node> value) {
    for (auto& field : m_Fields) {
        if (field.m_Name == name) {
            field.m_Value = std::move(value);
            return;
        }
    }
    m_Fields.emplace_back(std::move(name), std::move(value));
}

bool Object::RemoveField(std::string_view name) {
    for (auto it = m_Fields.begin(); it != m_Fields.end(); ++it) {
        if (it->m_Name == name) {
            m_Fields.erase(it);
            return true;
        }
    }
    return false;
}

bool Object::Equals(const Node& other) const noexcept {
    if (other.GetKind() != Kind::kObject) return false;
    const auto& fields = static_cast<const Object&>(other).m_Fields;
    if (fields.size() != m_Fields.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Field order counts: {a: 1, b: 2} and {b: 2, a: 1} are not equal, so rewriting a property
        // with its fields reordered is a change.
        if (fields[i].m_Name != m_Fields[i].m_Name || !m_Fields[i].m_Value->Equals(*fields[i].m_Value)) {
            return false;
        }
    }
    return true;
}

}  // namespace ara::rest::ogm

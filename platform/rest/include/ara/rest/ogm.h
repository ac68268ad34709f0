// Object graph model of the REST common library: the typed values of element properties, request
// bodies and interface descriptions. Objects keep their fields in the order they were given.
#ifndef TSRO_PLATFORM_ARA_REST_OGM_H
#define TSRO_PLATFORM_ARA_REST_OGM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ara::rest::ogm {

enum class Kind : std::uint8_t { kNull, kBool, kInt, kReal, kString, kArray, kObject };

class Node {
public:
    virtual ~Node() = default;
    Kind GetKind() const noexcept { return m_Kind; }
    virtual std::unique_ptr<Node> Clone() const = 0;
    virtual bool Equals(const Node& other) const noexcept = 0;

protected:
    explicit Node(Kind kind) noexcept : m_Kind(kind) {}
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

private:
    Kind m_Kind;
};

// A leaf holding one value of type V; `ValueType` is what SetFieldValue/GetFieldValue take and give.
template <typename V, Kind K>
class Scalar final : public Node {
public:
    using ValueType = V;
    static constexpr Kind kKind = K;

    Scalar() noexcept(noexcept(V())) : Node(K), m_Value() {}
    explicit Scalar(V value) : Node(K), m_Value(std::move(value)) {}

    const V& GetValue() const noexcept { return m_Value; }
    void SetValue(V value) { m_Value = std::move(value); }

    std::unique_ptr<Node> Clone() const override { return std::make_unique<Scalar>(*this); }
    bool Equals(const Node& other) const noexcept override {
        return other.GetKind() == K && static_cast<const Scalar&>(other).m_Value == m_Value;
    }

private:
    V m_Value;
};

using Bool = Scalar<bool, Kind::kBool>;
using Int = Scalar<long, Kind::kInt>;
using Real = Scalar<long double, Kind::kReal>;
using String = Scalar<std::string, Kind::kString>;

class Null final : public Node {
public:
    Null() noexcept : Node(Kind::kNull) {}
    std::unique_ptr<Node> Clone() const override { return std::make_unique<Null>(); }
    bool Equals(const Node& other) const noexcept override { return other.GetKind() == Kind::kNull; }
};

class Array final : public Node {
public:
    using ValueType = Array;
    static constexpr Kind kKind = Kind::kArray;

    Array() noexcept : Node(Kind::kArray) {}
    Array(const Array& other);
    Array& operator=(const Array& other);
    Array(Array&&) noexcept = default;
    Array& operator=(Array&&) noexcept = default;
    // An array of strings, the form of enumerated lists.
    static Array FromStrings(const std::vector<std::string>& texts);

    void Append(const Node& value) { m_Items.push_back(value.Clone()); }
    void Append(std::unique_ptr<Node> value) { m_Items.push_back(std::move(value)); }
    std::size_t Size() const noexcept { return m_Items.size(); }
    const Node& At(std::size_t index) const { return *m_Items.at(index); }

    std::unique_ptr<Node> Clone() const override { return std::make_unique<Array>(*this); }
    bool Equals(const Node& other) const noexcept override;

private:
    std::vector<std::unique_ptr<Node>> m_Items;
};

class Field {
public:
    Field(std::string name, std::unique_ptr<Node> value) : m_Name(std::move(name)), m_Value(std::move(value)) {}
    const std::string& GetName() const noexcept { return m_Name; }
    const Node& GetValue() const noexcept { return *m_Value; }

private:
    friend class Object;
    std::string m_Name;
    std::unique_ptr<Node> m_Value;
};

class Object final : public Node {
public:
    using ValueType = Object;
    static constexpr Kind kKind = Kind::kObject;

    Object() noexcept : Node(Kind::kObject) {}
    Object(const Object& other);
    Object& operator=(const Object& other);
    Object(Object&&) noexcept = default;
    Object& operator=(Object&&) noexcept = default;

    bool HasField(std::string_view name) const noexcept { return GetField(name) != nullptr; }
    // nullptr when there is no such field.
    const Node* GetField(std::string_view name) const noexcept;
    // Replaces a field of that name in place, else appends it.
    void SetField(std::string name, std::unique_ptr<Node> value);
    void SetField(std::string name, const Node& value) { SetField(std::move(name), value.Clone()); }
    bool RemoveField(std::string_view name);
    // The fields in their order.
    const std::vector<Field>& GetFields() const noexcept { return m_Fields; }
    std::size_t Size() const noexcept { return m_Fields.size(); }

    std::unique_ptr<Node> Clone() const override { return std::make_unique<Object>(*this); }
    bool Equals(const Node& other) const noexcept override;

private:
    std::vector<Field> m_Fields;
};

// The node as T, or nullptr when it is of another kind.
template <typename T>
const T* As(const Node* node) noexcept {
    return (node != nullptr && node->GetKind() == T::kKind) ? static_cast<const T*>(node) : nullptr;
}

}  // namespace ara::rest::ogm

#endif  // TSRO_PLATFORM_ARA_REST_OGM_H

// The wrapper of every data-record member: a presence flag and a value. An absent member is
// left off the wire and printed as null in trace records.
#ifndef TSRO_BINDING_OPTIONAL_H
#define TSRO_BINDING_OPTIONAL_H

#include <optional>
#include <utility>

namespace ox::com {

template <typename T>
class optional {
public:
    using value_type = T;

    optional() = default;
    optional(const T& value) : m_Present(true), m_Value(value) {}  // NOLINT: assignment-like, as for std::optional

    // Assigning a value makes the member present.
    optional& operator=(const T& value) {
        m_Value = value;
        m_Present = true;
        return *this;
    }
    optional& operator=(T&& value) {
        m_Value = std::move(value);
        m_Present = true;
        return *this;
    }

    bool has_value() const noexcept { return m_Present; }
    explicit operator bool() const noexcept { return m_Present; }
    void reset() noexcept { m_Present = false; }

    const T& value() const {
        if (!m_Present) {
            throw std::bad_optional_access();
        }
        return m_Value;
    }
    T& value() {
        if (!m_Present) {
            throw std::bad_optional_access();
        }
        return m_Value;
    }
    // The stored value, present or not (zero for a member never set).
    const T& operator*() const noexcept { return m_Value; }

    friend bool operator==(const optional& a, const optional& b) {
        return a.m_Present == b.m_Present && (!a.m_Present || a.m_Value == b.m_Value);
    }

private:
    bool m_Present{false};
    T m_Value{};
};

}  // namespace ox::com

// The names under which the gateway templates declare record members. Their log lines print a
// member pointer in the spelling of the first declaration of that pointer type that the compiler
// meets, so the alias below comes first, whatever the includes before it.
namespace rk::com {
template <typename T>
using optional = ox::com::optional<T>;

namespace detail {
template <typename TStruct, typename TMemType>
using optional_member_ptr = rk::com::optional<TMemType> TStruct::*;
}  // namespace detail
}  // namespace rk::com

namespace ara::com {
template <typename T>
using Optional = ox::com::optional<T>;
}  // namespace ara::com

#endif  // TSRO_BINDING_OPTIONAL_H

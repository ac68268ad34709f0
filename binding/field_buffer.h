// The value store of one field: every stored value replaces the last one and wakes the field's
// notifier. Readers hold the lock shared only while they copy or inspect the value.
#ifndef TSRO_BINDING_FIELD_BUFFER_H
#define TSRO_BINDING_FIELD_BUFFER_H

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace rk::com::cpp_binding::skeleton {

template <typename FieldType>
class Field_buffer {
public:
    using On_change = std::function<void(const Field_buffer&)>;

    Field_buffer() = default;
    Field_buffer(const Field_buffer&) = delete;
    Field_buffer& operator=(const Field_buffer&) = delete;

    // Stores a copy, then calls the on-change callback without the lock held. The lock reports
    // a deadlock as std::system_error; a failed copy keeps the previous value.
    void set_value(const FieldType& value) {
        {
            std::unique_lock<std::shared_timed_mutex> lock(m_Lock);
            assign(value);
            m_HasValue = true;
        }
        if (m_OnChange) {
            m_OnChange(*this);
        }
    }

    // Takes the value by an exchange, which neither allocates nor throws: `value` is left holding
    // the previous value. Then the on-change callback, as above.
    void set_value(FieldType&& value) {
        {
            std::unique_lock<std::shared_timed_mutex> lock(m_Lock);
            m_Value.swap(value);
            m_HasValue = true;
        }
        if (m_OnChange) {
            m_OnChange(*this);
        }
    }

    // Shared lock for readers of has_value_unlocked and value_unlocked.
    std::shared_lock<std::shared_timed_mutex> read_lock() const {
        return std::shared_lock<std::shared_timed_mutex>(m_Lock);
    }
    bool has_value_unlocked() const noexcept { return m_HasValue; }
    const FieldType& value_unlocked() const noexcept { return m_Value; }

    // Set once by the field's notifier while the skeleton is built.
    void set_on_change(On_change callback) { m_OnChange = std::move(callback); }

private:
    void assign(const FieldType& value) {
        using Element = typename FieldType::value_type;
        if constexpr (std::is_nothrow_copy_assignable_v<Element> && std::is_nothrow_copy_constructible_v<Element>) {
            // Reuses the stored vector's storage; it only throws before anything is replaced.
            m_Value = value;
        } else {
            FieldType copy(value);
            m_Value.swap(copy);
        }
    }

    bool m_HasValue{false};  // guarded by m_Lock; never returns to false
    FieldType m_Value{};     // guarded by m_Lock
    mutable std::shared_timed_mutex m_Lock;
    On_change m_OnChange;  // set before the service is offered, read only afterwards
};

}  // namespace rk::com::cpp_binding::skeleton

#endif  // TSRO_BINDING_FIELD_BUFFER_H

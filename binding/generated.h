// Helpers of the generated interface code.
#ifndef TSRO_BINDING_GENERATED_H
#define TSRO_BINDING_GENERATED_H

#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "binding/optional.h"
#include "binding/serialization.h"

namespace rk::com::cpp_binding::generated {

// Base of the method types of interfaces without application errors: no error code maps to
// an exception.
struct No_application_errors {
    static std::exception_ptr GetApplicationErrorExceptionPtr(unsigned char /*code*/,
                                                              const std::vector<unsigned char>& /*data*/) {
        return {};
    }
};

// Secret members: a record whose members carry secrets (challenges, keys) declares
//     static constexpr bool is_secret_member(std::uint16_t dataId) noexcept;
// Traces and logs then show the byte count of such a member, never its value.
template <typename Record>
concept Has_secret_members = requires(std::uint16_t dataId) {
    { Record::is_secret_member(dataId) } -> std::convertible_to<bool>;
};

template <typename Record>
constexpr bool is_secret_data_id(std::uint16_t dataId) noexcept {
    if constexpr (Has_secret_members<Record>) {
        return Record::is_secret_member(dataId);
    } else {
        return false;
    }
}

// How a secret value is shown in traces and logs: its size only.
inline std::string secret_text(std::uint64_t bytes) { return "<secret, " + std::to_string(bytes) + " bytes>"; }

// The same by member pointer: the record's visit tells the member's data id.
template <typename Record, typename T>
bool is_secret_member(ox::com::optional<T> Record::*member) {
    if constexpr (!Has_secret_members<Record>) {
        return false;
    } else {
        const Record probe{};
        const void* const wanted = &(probe.*member);
        bool secret = false;
        auto find = [&](const auto& visited, const someip::serialization::Structure_tag& tag) {
            if (static_cast<const void*>(&visited) == wanted) {
                secret = Record::is_secret_member(tag.data_id());
            }
        };
        probe.visit(find);
        return secret;
    }
}

}  // namespace rk::com::cpp_binding::generated

#endif  // TSRO_BINDING_GENERATED_H

// UUIDs of the REST common library: random (version 4) and name-based with SHA-1 (version 5).
#ifndef TSRO_PLATFORM_ARA_REST_UUID_H
#define TSRO_PLATFORM_ARA_REST_UUID_H

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ara::rest {

class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID (all zero).
    constexpr Uuid() noexcept = default;
    explicit constexpr Uuid(const Bytes& bytes) noexcept : m_Bytes(bytes) {}

    static Uuid MakeV4();
    // Name-based in the URL namespace: the same name gives the same UUID on every start.
    static Uuid MakeV5(std::string_view name);
    static Uuid MakeV5(const Uuid& nameSpace, std::string_view name);

    static Uuid NamespaceDns() noexcept;
    static Uuid NamespaceUrl() noexcept;

    // The 8-4-4-4-12 form, either case; nothing else is accepted.
    static std::optional<Uuid> FromString(std::string_view text);

    // Lower-case 8-4-4-4-12 form.
    std::string ToString() const;
    bool IsNil() const noexcept;
    unsigned GetVersion() const noexcept { return m_Bytes[6] >> 4U; }
    const Bytes& GetBytes() const noexcept { return m_Bytes; }

    friend constexpr bool operator==(const Uuid&, const Uuid&) noexcept = default;
    friend constexpr auto operator<=>(const Uuid&, const Uuid&) noexcept = default;

private:
    Bytes m_Bytes{};
};

namespace detail {
// SHA-1 of `data` (used by version 5 UUIDs).
std::array<std::uint8_t, 20> Sha1(std::string_view data);
}  // namespace detail

}  // namespace ara::rest

#endif  // TSRO_PLATFORM_ARA_REST_UUID_H

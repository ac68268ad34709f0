// URIs of the REST common library. A resource URI is a path such as "/CruiseControl/speedLimitInfo".
#ifndef TSRO_PLATFORM_ARA_REST_URI_H
#define TSRO_PLATFORM_ARA_REST_URI_H

#include <string>
#include <string_view>

#include "ara/rest/allocator.h"

namespace ara::rest {

class Uri {
public:
    class Builder {
    public:
        // An empty URI. Both forms throw LogicException "Adapter has no allocator" without one.
        explicit Builder(Allocator* allocator);
        Builder(std::string_view text, Allocator* allocator);

        Uri ToUri() const;

    private:
        std::string m_Text;
    };

    Uri() = default;

    bool IsEmpty() const noexcept { return m_Text.empty(); }
    const std::string& ToString() const noexcept { return m_Text; }
    // The text before any query or fragment.
    std::string_view GetPath() const noexcept;

    friend bool operator==(const Uri&, const Uri&) = default;

private:
    explicit Uri(std::string text) : m_Text(std::move(text)) {}

    std::string m_Text;
};

}  // namespace ara::rest

#endif  // TSRO_PLATFORM_ARA_REST_URI_H

/*
 * Keeps a URI as the plain text it was built from; the builder insists on an allocator but stores
 * only the text.
 */
#include "ara/rest/uri.h"

namespace ara::rest {

Uri::Builder::Builder(Allocator* allocator) : Builder(std::string_view{}, allocator) {}

Uri::Builder::Builder(std::string_view text, Allocator* allocator) : m_Text(text) {
    if (allocator == nullptr) {
        throw LogicException("Adapter has no allocator");
    }
}

Uri Uri::Builder::ToUri() const { return Uri(m_Text); }

std::string_view Uri::GetPath() const noexcept {
    // Without a '?' or '#' the search gives npos and the whole text is returned. A scheme or host
    // stays in the result.
    std::string_view text = m_Text;
    return text.substr(0, text.find_first_of("?#"));
}

}  // namespace ara::rest

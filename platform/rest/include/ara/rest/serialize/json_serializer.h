// JSON text to and from the object graph model; object fields keep the order of the text.
#ifndef TSRO_PLATFORM_ARA_REST_SERIALIZE_JSON_SERIALIZER_H
#define TSRO_PLATFORM_ARA_REST_SERIALIZE_JSON_SERIALIZER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ara/rest/ogm.h"

namespace ara::rest::serialize {

class JSONSerializer {
public:
    // Nesting deeper than this is refused before a document is built from the text, so outside
    // input can exhaust neither the stack nor the memory.
    static constexpr std::size_t kMaxDepth = 64;

    // Parses a JSON object. Throws ara::rest::ParseException for anything else.
    std::shared_ptr<ogm::Object> Deserialize(std::string_view text) const;
    // Compact JSON text of a node.
    std::string Serialize(const ogm::Node& node) const;
};

}  // namespace ara::rest::serialize

#endif  // TSRO_PLATFORM_ARA_REST_SERIALIZE_JSON_SERIALIZER_H

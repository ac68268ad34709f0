// Conversion between nlohmann JSON (ordered) and the object graph model.
#ifndef TSRO_PLATFORM_REST_SRC_JSON_CONVERT_H
#define TSRO_PLATFORM_REST_SRC_JSON_CONVERT_H

#include <cstddef>
#include <memory>

#include <nlohmann/json.hpp>

#include "ara/rest/ogm.h"

namespace ara::rest::detail {

using Json = nlohmann::ordered_json;

Json ToJson(const ogm::Node& node);
// Throws ParseException when nested deeper than `maxDepth`.
std::unique_ptr<ogm::Node> FromJson(const Json& json, std::size_t maxDepth);

}  // namespace ara::rest::detail

#endif  // TSRO_PLATFORM_REST_SRC_JSON_CONVERT_H

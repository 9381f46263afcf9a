#pragma once
// One JSON type for the whole framework. Ordered, because the page sees object keys
// in the order the shell wrote them (e.g. {"token", "mediaKey"}).
#include <nlohmann/json.hpp>
#include <string>

namespace fw {

using Json = nlohmann::ordered_json;

// Serialises without throwing: invalid UTF-8 in a string becomes U+FFFD.
inline std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace fw

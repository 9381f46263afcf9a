#pragma once
// RFC 3339 date-times, as release manifests give "pub_date".
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw::updater {

// Checks `text` and answers it in normal form: "T" separator, fraction without
// trailing zeros, "Z" for a zero offset.
Result<std::string> normalize_rfc3339(std::string_view text);

}  // namespace fw::updater

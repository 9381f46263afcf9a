/*
 * Hands out the compiled-in document, raw or parsed, and caches no result.
 */
#include "ov/config.hpp"

#include "ov/config_source.hpp"

namespace ov::config {

std::string_view document() { return generated::kDocument; }

fw::Result<fw::Config> record() { return fw::Config::parse(document()); }

// Parses the text anew, so no earlier record() call is needed.
fw::Result<fw::PackageInfo> package_info() { return fw::PackageInfo::parse(document()); }

}  // namespace ov::config

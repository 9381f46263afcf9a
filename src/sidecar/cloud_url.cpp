/*
 * Chooses the cloud base URL: an environment variable's value if it is usable, else the address
 * compiled in.
 */
#include "cloud_url.hpp"

#include <cstdint>
#include <cstdlib>

#include "utf8.hpp"

#ifndef OV_CLOUD_BASE_URL
#error "OV_CLOUD_BASE_URL must be given by the build"
#endif

namespace ov::sidecar {

namespace {

bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Valid UTF-8 only.
bool all_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length and the first bits: E3 80 80 has length 3, starts as 3 and
    // becomes 0x3000, a space.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (!is_unicode_space(cp)) return false;
    i += len;
  }
  // Also reached for an empty string, so an empty variable counts as blank.
  return true;
}

}  // namespace

std::string_view default_cloud_url() { return OV_CLOUD_BASE_URL; }

std::string cloud_url_from_env(const char* variable) {
  const char* v = std::getenv(variable);
  // Validity comes first because all_space reads continuation bytes without a bounds check.
  if (v && is_valid_utf8(v) && !all_space(v)) return v;
  return std::string(default_cloud_url());
}

}  // namespace ov::sidecar

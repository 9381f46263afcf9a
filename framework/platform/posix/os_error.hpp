#pragma once
// Operating-system error texts in one form: "<description> (os error <n>)"; shared by
// the Linux platform files.
#include <cstring>
#include <string>

namespace fw::process::detail {

inline std::string os_error_text(int err) {
  char buf[256];
  const char* text = strerror_r(err, buf, sizeof buf);  // GNU variant
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace fw::process::detail

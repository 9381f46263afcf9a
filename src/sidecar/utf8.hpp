#pragma once
// UTF-8 checks for text that comes from outside: the back end's output and replies.
#include <string>
#include <string_view>

namespace ov::sidecar {

bool is_valid_utf8(std::string_view bytes);
// Every ill-formed sequence (each maximal invalid subpart) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace ov::sidecar

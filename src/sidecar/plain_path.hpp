#pragma once
// Folders handed to the back end are passed in their ordinary form. Windows may hand
// out extended-length paths ("\\?\C:\..."); such a path is shortened to its drive
// form when that form names exactly the same path, and left alone otherwise. Other
// paths (all of them on Linux) pass through unchanged.
#include <string>
#include <string_view>

namespace ov::sidecar {

std::string plain_path_form(std::string_view path);

}  // namespace ov::sidecar

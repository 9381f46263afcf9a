#pragma once
// Base URL of the cloud AI service, passed through to the back end. The shell itself
// never calls it.
#include <string>
#include <string_view>

namespace ov::sidecar {

// The built-in default (a build setting): scheme and host, no path, no trailing slash.
std::string_view default_cloud_url();

// The variable's value, exactly as read, when it is set, valid UTF-8 and not blank;
// otherwise the built-in default.
std::string cloud_url_from_env(const char* variable);

}  // namespace ov::sidecar

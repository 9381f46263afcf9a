#pragma once
// The built-in configuration record and package information of Orvane.
#include <string_view>

#include "fw/config.hpp"
#include "fw/result.hpp"

namespace ov::config {

// The configuration document compiled into the shell.
std::string_view document();

fw::Result<fw::Config> record();
fw::Result<fw::PackageInfo> package_info();

}  // namespace ov::config

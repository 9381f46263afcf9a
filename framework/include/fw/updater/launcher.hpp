#pragma once
// The platform's way of starting a downloaded installer.
#include <string>
#include <vector>

#include "fw/result.hpp"

namespace fw::updater {

// Starts `program` with `params`, detached from this process so it outlives it.
// Fails with the operating system's text when the program cannot be started.
Result<void> start_program(const std::string& program, const std::vector<std::string>& params);

}  // namespace fw::updater

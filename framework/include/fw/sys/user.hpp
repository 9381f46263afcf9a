#pragma once
// The user this process runs as.
#include <filesystem>
#include <optional>

namespace fw::sys {

// The user's home folder: HOME when set, else the account's home folder. Empty when
// neither is known.
std::optional<std::filesystem::path> home_dir();

}  // namespace fw::sys

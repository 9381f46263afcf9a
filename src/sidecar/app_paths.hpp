#pragma once
// Where the shell finds the per-user folders. Linux keeps the product's promise with
// the XDG folders: roaming application data is the XDG data home.
#include <filesystem>
#include <optional>
#include <string_view>

#include "fw/result.hpp"

namespace ov::sidecar {

// $XDG_DATA_HOME (when absolute), else $HOME/.local/share, joined with `identifier`.
fw::Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// The folder that would hold the earlier edition's "Orvane" folder: $APPDATA when set
// (as on Windows), else the XDG config home. Empty when neither can be found.
std::optional<std::filesystem::path> legacy_appdata_dir();

}  // namespace ov::sidecar

#pragma once
// One-time carry-over of the earlier desktop edition's data ("data" and "workspace")
// into the per-user data folder. A marker file makes the check run once per user.
// Never fails the start: every failure is absorbed and at most logged.
#include <filesystem>
#include <optional>

#include "fw/result.hpp"

namespace ov::sidecar {

inline constexpr const char* kMigrationMarker = ".migrated-electron-v1";

// `data_dir`: the per-user data folder (or why it could not be found).
// `appdata`: the folder that holds the earlier edition's "Orvane" folder, if any.
void migrate_legacy_data(const fw::Result<std::filesystem::path>& data_dir,
                         const std::optional<std::filesystem::path>& appdata);

// Copies `source` into `target`: folders recursively, files replacing what is there,
// links skipped. The first error ends the copy; what was copied stays. The source is
// only read.
fw::Result<void> copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace ov::sidecar

/*
 * Copies two folders of older data into the per-user folder and then leaves a marker that makes
 * later starts return at once. The marker test comes before anything is created or copied, and the
 * marker is written after the copies, so a run cut short is checked again. A folder that already
 * exists at the target is skipped as a whole, never merged.
 */
#include "migrate.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include "console.hpp"

namespace ov::sidecar {

namespace fs = std::filesystem;

namespace {

fw::Error os_err(const std::error_code& ec) { return fw::err(console::os_error_text(ec.value())); }

// Any kind of entry, a dangling link included.
bool entry_exists(const fs::path& p) {
  std::error_code ec;
  // The status is that of the entry itself, not of what a link points to. An entry whose status
  // cannot be read counts as absent.
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void write_marker(const fs::path& data_dir, std::string_view outcome) {
  std::ofstream f(data_dir / kMigrationMarker, std::ios::binary | std::ios::trunc);
  f.write(outcome.data(), static_cast<std::streamsize>(outcome.size()));  // errors ignored
}

}  // namespace

fw::Result<void> copy_dir_recursive(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target, ec);
  if (ec) return os_err(ec);
  fs::directory_iterator it(source, ec);
  if (ec) return os_err(ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Later calls reuse ec, so it is tested after each one, before the next can clear it.
    if (ec) return os_err(ec);
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    fs::file_status st = it->symlink_status(ec);
    if (ec) return os_err(ec);
    if (fs::is_symlink(st)) continue;  // neither followed nor copied
    if (fs::is_directory(st)) {
      if (auto r = copy_dir_recursive(from, to); !r) return r;
      continue;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return os_err(ec);
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop without
  // reaching the test at its top; the error is caught here.
  if (ec) return os_err(ec);
  return {};
}

void migrate_legacy_data(const fw::Result<fs::path>& data_dir, const std::optional<fs::path>& appdata) {
  if (!data_dir) return;
  const fs::path& root = *data_dir;
  if (entry_exists(root / kMigrationMarker)) return;

  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) {
    console::err("[migrate] 创建 app_data_dir 失败: " + console::os_error_text(ec.value()) + "\n");
    return;  // no marker: the next start tries again
  }
  if (!appdata) {
    write_marker(root, "no-appdata");
    return;
  }
  const fs::path legacy = *appdata / "Orvane";
  if (!fs::exists(legacy, ec)) {
    write_marker(root, "no-legacy");
    return;
  }
  for (const char* name : {"data", "workspace"}) {
    const fs::path from = legacy / name;
    const fs::path to = root / name;
    // The target test counts a dangling link as present, so nothing is copied through one.
    if (!fs::exists(from, ec) || entry_exists(to)) continue;
    console::out(std::string("[migrate] 复制 ") + name + "/ ...\n");
    if (auto r = copy_dir_recursive(from, to); !r) {
      console::err(std::string("[migrate] 复制 ") + name + " 失败（源保留未动）: " + r.error() + "\n");
    }
  }
  // Also reached after a failed copy, which is logged and does not stop the other folder.
  write_marker(root, "migrated");
  console::out("[migrate] 历史数据检查/迁移完成\n");
}

}  // namespace ov::sidecar

/*
 * Works out per-user folders from environment variables, falling back to the home folder; it
 * neither creates them nor checks that they exist.
 */
#include "app_paths.hpp"

#include <cstdlib>
#include <string>

#include "fw/sys/user.hpp"

namespace ov::sidecar {

namespace fs = std::filesystem;

namespace {

// An XDG base folder: the variable when it holds an absolute path, else HOME/<fallback>.
std::optional<fs::path> xdg_dir(const char* variable, const char* fallback) {
  // An empty or relative value is ignored: XDG_DATA_HOME=data still gives .local/share under home.
  if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v);
  if (auto home = fw::sys::home_dir()) return *home / fallback;
  return std::nullopt;
}

}  // namespace

fw::Result<fs::path> app_data_dir(std::string_view identifier) {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return fw::err("unknown path: the per-user data folder cannot be found (no home folder)");
  // The identifier must be relative, as an absolute one would replace the base.
  return *base / std::string(identifier);
}

std::optional<fs::path> legacy_appdata_dir() {
  if (const char* v = std::getenv("APPDATA"); v) return fs::path(v);
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

}  // namespace ov::sidecar

/*
 * Collects how a child process is to be started: program, arguments, folder, environment changes
 * and a hook. The setters return the command itself so that calls can be chained.
 * child_environment() then merges the recorded environment changes with the inherited entries into
 * the final "NAME=value" list, comparing names by the same rules as env().
 */
#include "fw/process/command.hpp"

#include "fw/sys/process.hpp"

namespace fw::process {
namespace {

// Environment names: exact here; Windows finds a variable whatever the case of its name.
bool same_name_char(char a, char b) {
#ifdef _WIN32
  // Only ASCII letters are folded; other bytes must match exactly.
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return up(a) == up(b);
#else
  return a == b;
#endif
}

bool name_starts_with(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!same_name_char(name[i], prefix[i])) return false;
  return true;
}

bool same_name(std::string_view a, std::string_view b) { return a.size() == b.size() && name_starts_with(a, b); }

// The name of a "NAME=value" entry. Windows keeps per-drive folders in entries such as
// "=C:=C:\work", whose name begins with the "=".
std::string_view entry_name(std::string_view entry) {
  // Searching from 1 skips a leading "=", so "=C:=C:\work" gives "=C:". An entry without "=" is
  // taken whole, since substr() accepts npos as a length.
  const auto eq = entry.find('=', entry.empty() ? 0 : 1);
  return entry.substr(0, eq);
}

}  // namespace

fw::Result<std::filesystem::path> current_exe_dir() {
  auto exe = fw::sys::executable_path();
  if (!exe) return fw::err(exe.error());
  return exe->parent_path();
}

fw::Result<Command> Command::sidecar(std::string_view base_name) {
  auto dir = current_exe_dir();
  if (!dir) return fw::err(dir.error());
  std::string file(base_name);
  file += kExecutableSuffix;
  return Command(*dir / file);
}

Command Command::program(std::filesystem::path path) { return Command(std::move(path)); }

Command& Command::current_dir(std::filesystem::path dir) {
  cwd_ = std::move(dir);
  return *this;
}

Command& Command::env(std::string key, std::string value) {
  // Setting a name again replaces its value and keeps the first spelling, so the child gets one
  // entry per set name.
  for (auto& [k, v] : envs_) {
    if (same_name(k, key)) {
      v = std::move(value);
      return *this;
    }
  }
  envs_.emplace_back(std::move(key), std::move(value));
  return *this;
}

Command& Command::env_remove_prefix(std::string prefix) {
  removed_prefixes_.push_back(std::move(prefix));
  return *this;
}

Command& Command::env_remove(std::string name) {
  removed_names_.push_back(std::move(name));
  return *this;
}

// Removals touch inherited entries only and set values are appended last, so a variable both
// removed and set reaches the child whatever the order of the calls. With PATH=/a inherited and
// env("PATH", "/b"), the old entry is dropped and PATH=/b added.
std::vector<std::string> Command::child_environment(const std::vector<std::string_view>& inherited) const {
  std::vector<std::string> out;
  for (std::string_view entry : inherited) {
    const std::string_view name = entry_name(entry);
    bool dropped = false;
    for (const auto& prefix : removed_prefixes_) dropped = dropped || name_starts_with(name, prefix);
    for (const auto& removed : removed_names_) dropped = dropped || same_name(name, removed);
    for (const auto& [key, value] : envs_) dropped = dropped || same_name(name, key);
    if (!dropped) out.emplace_back(entry);
  }
  for (const auto& [key, value] : envs_) out.push_back(key + "=" + value);
  return out;
}

Command& Command::arg(std::string value) {
  args_.push_back(std::move(value));
  return *this;
}

Command& Command::before_resume(std::function<void(std::uint32_t)> hook) {
  before_resume_ = std::move(hook);
  return *this;
}

}  // namespace fw::process

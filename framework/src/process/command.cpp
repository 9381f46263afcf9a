#include "fw/process/command.hpp"

#include "fw/sys/process.hpp"

namespace fw::process {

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
  for (auto& [k, v] : envs_) {
    if (k == key) {
      v = std::move(value);
      return *this;
    }
  }
  envs_.emplace_back(std::move(key), std::move(value));
  return *this;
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

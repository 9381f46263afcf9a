#pragma once
// The child-process facility: describe a command, spawn it with all three standard
// streams piped, and receive its output and termination as events.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/process/channel.hpp"
#include "fw/process/child.hpp"
#include "fw/process/event.hpp"
#include "fw/result.hpp"

namespace fw::process {

#ifdef _WIN32
inline constexpr std::string_view kExecutableSuffix = ".exe";
#else
inline constexpr std::string_view kExecutableSuffix = "";
#endif

// The folder that holds the running executable.
fw::Result<std::filesystem::path> current_exe_dir();

struct Spawned {
  Receiver<CommandEvent> events;
  Child child;
};

class Command {
 public:
  // An executable installed beside the running executable, by base name; the
  // platform's executable suffix is added.
  static fw::Result<Command> sidecar(std::string_view base_name);
  // An executable at an explicit path.
  static Command program(std::filesystem::path path);

  Command& current_dir(std::filesystem::path dir);
  // Set on top of the inherited environment; replaces a variable of the same name.
  Command& env(std::string key, std::string value);
  // Keeps every inherited variable whose name begins with `prefix` from the child.
  // Names compare as the system compares them: exactly here, without regard to case on
  // Windows. Variables set with env() are kept.
  Command& env_remove_prefix(std::string prefix);
  // Keeps the inherited variable of this name from the child (compared as above).
  Command& env_remove(std::string name);
  Command& arg(std::string value);
  // Runs once the child process exists but before it runs any code of its program.
  // This is where a child is bound to a job, so nothing it starts can escape it.
  Command& before_resume(std::function<void(std::uint32_t pid)> hook);

  // The child starts in a session of its own (no controlling terminal), so its
  // process group holds everything it starts unless a descendant leaves on purpose.
  fw::Result<Spawned> spawn() &&;

  const std::filesystem::path& program_path() const { return program_; }
  const std::filesystem::path& working_dir() const { return cwd_; }
  const std::vector<std::pair<std::string, std::string>>& envs() const { return envs_; }
  const std::vector<std::string>& args() const { return args_; }
  const std::vector<std::string>& removed_env_prefixes() const { return removed_prefixes_; }
  const std::vector<std::string>& removed_env_names() const { return removed_names_; }

  // The child's environment made from `inherited` ("NAME=value" entries): without the
  // removed prefixes and names and the names set with env(), then the set ones in their
  // order.
  std::vector<std::string> child_environment(const std::vector<std::string_view>& inherited) const;

 private:
  explicit Command(std::filesystem::path program) : program_(std::move(program)) {}

  std::filesystem::path program_;
  std::filesystem::path cwd_;
  std::vector<std::pair<std::string, std::string>> envs_;
  std::vector<std::string> removed_prefixes_;
  std::vector<std::string> removed_names_;
  std::vector<std::string> args_;
  std::function<void(std::uint32_t)> before_resume_;
};

}  // namespace fw::process

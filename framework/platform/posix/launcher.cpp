#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "fw/updater/launcher.hpp"

extern char** environ;

namespace fw::updater {

Result<void> start_program(const std::string& program, const std::vector<std::string>& params) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& p : params) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session: the installer must survive the shell ending right after this call.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  // posix_spawn (not the PATH-searching variant) reports exec failures such as a bad
  // format instead of handing the file to a shell.
  int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return err(std::strerror(rc));
  return {};
}

}  // namespace fw::updater

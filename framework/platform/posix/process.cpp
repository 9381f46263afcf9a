#include "fw/sys/process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fw::sys {

Result<std::filesystem::path> executable_path() {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return err(std::string("cannot find the executable: ") + std::strerror(errno));
  std::string path(self, static_cast<std::size_t>(n));
  // The kernel marks a file that was replaced after the start: what is at that path
  // now is the program to use.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

Result<void> replace_process(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv_store;
  argv_store.push_back(program.string());
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Every descriptor of this process is close-on-exec: the new image starts clean.
  ::execv(argv_store.front().c_str(), argv.data());
  return err(program.string() + ": " + std::strerror(errno));
}

}  // namespace fw::sys

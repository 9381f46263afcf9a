#pragma once
// What the Linux tests of processes, jobs and the shell share: a private temporary
// folder, reading a file whole, whether a process is gone, waiting on a condition
// within a guard, and a pid namespace of its own.
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace fw::testing {

// A new folder under /tmp, readable by this user only, removed with its contents.
struct TempDir {
  std::filesystem::path path;

  explicit TempDir(std::string_view prefix = "fwtest") {
    std::string tmpl = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// A file's bytes whole; "" when it cannot be opened. A failed read (a process file whose
// process ended meanwhile) leaves it short, never throws.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Gone, or a zombie nobody collected yet.
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  // A process collected between the open and the read fails the read (ESRCH).
  if (!stat || !std::getline(stat, all)) return true;
  auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

// Asks `cond` until it holds or `guard` has passed; the guard only tells "happened"
// from "never happens", so it is generous.
inline bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds guard,
                       std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(step);
  }
  return cond();
}

// Runs `body` as the first process of a pid namespace of its own, with /proc mounted
// for it (nothing else there takes ids, so a test can hand a chosen id on through
// /proc/sys/kernel/ns_last_pid). The namespace is entered in a process of its own:
// after it, the caller could start no further process. Returns body's exit code, or
// kNoPidNamespace where the system gives none.
inline constexpr int kNoPidNamespace = 2;
inline int in_own_pid_namespace(const std::function<int()>& body) {
  const pid_t outer = ::fork();
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(kNoPidNamespace);
    const pid_t first = ::fork();
    if (first == 0) {
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        ::_exit(kNoPidNamespace);
      ::_exit(body());
    }
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
  }
  int status = 0;
  if (::waitpid(outer, &status, 0) != outer || !WIFEXITED(status)) return 127;
  return WEXITSTATUS(status);
}

}  // namespace fw::testing

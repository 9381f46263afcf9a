#pragma once
// What the Linux tests of processes, jobs and the shell share: a private temporary
// folder, reading a file whole, whether a process is gone, and waiting on a condition
// within a guard.
#include <stdlib.h>
#include <sys/types.h>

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

}  // namespace fw::testing

#pragma once
// Helpers for tests that run real programs under a private Xvfb display: processes
// with their own environment and captured output, a temp folder, window queries.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fw/testing.hpp"

extern char** environ;

namespace ovtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using fw::testing::TempDir;

// A child process; its stdout and stderr go to a file; killed on destruction.
class Process {
 public:
  Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env_overrides,
          const fs::path& output) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env_overrides) {
      if (v.empty()) env.erase(k);
      else env[k] = v;
    }
    std::vector<std::string> env_store;
    for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : env_store) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_store = argv;
    for (auto& s : argv_store) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);  // own group: cleanup reaches helpers
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void signal(int sig) const {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }
  // The exit code, or nullopt when still running after `limit` (a hang guard) or
  // ended by a signal (then -signal).
  std::optional<int> wait(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status_) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

using fw::testing::read_file;
using fw::testing::wait_until;

// Output of a shell command (for xwininfo and import).
inline std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// A private X server for one test.
class Xvfb {
 public:
  explicit Xvfb(const fs::path& dir) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    // -noreset: the server resets whenever its last client leaves (every xwininfo call),
    // and a client that connects during a reset is cut off ("cannot open the display").
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd, "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                                     "-noreset"};
    // The write end must survive into the child: clear close-on-exec (pipe has none).
    server_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{}, dir / "xvfb.log");
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + 20s;
    char c;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::poll(&p, 1, 200) <= 0) continue;
      if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
      number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  const std::string& display() const { return display_; }

  // Window ids whose title is exactly `title`.
  std::vector<std::string> windows_titled(const std::string& title) const {
    std::string tree = run_capture("DISPLAY=" + display_ + " xwininfo -root -tree 2>/dev/null");
    std::vector<std::string> ids;
    std::regex line("^\\s*(0x[0-9a-f]+) \"" + title + "\":");
    std::istringstream in(tree);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      if (std::regex_search(l, m, line)) ids.push_back(m[1]);
    }
    return ids;
  }
  bool is_viewable(const std::string& id) const {
    return run_capture("DISPLAY=" + display_ + " xwininfo -id " + id + " 2>/dev/null").find("IsViewable") !=
           std::string::npos;
  }
  int viewable_windows_titled(const std::string& title) const {
    int n = 0;
    for (const auto& id : windows_titled(title)) n += is_viewable(id) ? 1 : 0;
    return n;
  }
  // The upper-left corner of the first window titled `title`, in root coordinates.
  std::optional<std::pair<int, int>> window_origin(const std::string& title) const {
    auto ids = windows_titled(title);
    for (const auto& id : ids) {
      std::string info = run_capture("DISPLAY=" + display_ + " xwininfo -id " + id + " 2>/dev/null");
      if (info.find("IsViewable") == std::string::npos) continue;
      std::smatch x, y;
      if (std::regex_search(info, x, std::regex("Absolute upper-left X:\\s+(-?[0-9]+)")) &&
          std::regex_search(info, y, std::regex("Absolute upper-left Y:\\s+(-?[0-9]+)")))
        return std::pair<int, int>{std::stoi(x[1]), std::stoi(y[1])};
    }
    return std::nullopt;
  }
  // A real click, as a person makes it (through the XTEST extension), optionally with
  // Ctrl held.
  bool click(int x, int y, bool ctrl) const {
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) return false;
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XSync(d, False);
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d, control, True, 0);
    XTestFakeButtonEvent(d, 1, True, 30);
    XTestFakeButtonEvent(d, 1, False, 30);
    if (ctrl) XTestFakeKeyEvent(d, control, False, 30);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
  }
  void screenshot(const fs::path& file) const {
    run_capture("DISPLAY=" + display_ + " import -window root " + file.string() + " 2>/dev/null");
  }

 private:
  std::unique_ptr<Process> server_;
  std::string display_;
};

}  // namespace ovtest

#include "fw/sys/children.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace fw::sys {
namespace {

// Parses the parent id out of "/proc/<pid>/stat" ("<pid> (<comm>) <state> <ppid> ...").
pid_t parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string all;
  // Any process may end between the open and the read; the read then fails (ESRCH),
  // which getline reports as a failed stream instead of throwing.
  if (!std::getline(in, all)) return -1;
  auto close = all.rfind(')');
  if (close == std::string::npos || close + 4 >= all.size()) return -1;
  try {
    return static_cast<pid_t>(std::stol(all.substr(close + 4)));
  } catch (...) {
    return -1;
  }
}

std::vector<pid_t> children() {
  std::vector<pid_t> found;
  const pid_t self = ::getpid();
  DIR* dir = ::opendir("/proc");
  if (!dir) return found;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (parent_of(name) == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  ::closedir(dir);
  return found;
}

}  // namespace

void end_children(std::chrono::milliseconds grace) {
  struct Child {
    pid_t pid;
    int pidfd;
  };
  std::vector<Child> all;
  for (pid_t pid : children()) {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) continue;  // already gone
    all.push_back({pid, fd});
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (const auto& c : all) {
    pollfd p{c.pidfd, POLLIN, 0};
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) ::syscall(SYS_pidfd_send_signal, c.pidfd, SIGKILL, nullptr, 0);  // out of time
      break;
    }
    siginfo_t info{};
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(c.pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
    ::close(c.pidfd);
  }
}

}  // namespace fw::sys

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

// Ids that named a child of ours when the list was read. Only a hint: by the time it
// is used, a child may have been collected and its id given to a stranger.
std::vector<pid_t> listed_children() {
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

// A handle of the process that `pid` names now, kept only when that process is a child
// of ours not yet collected: waiting on a handle succeeds only for one's own children.
// From then on every signal goes through the handle, which keeps naming that process
// even after it is collected and its id reused (a signal to it then fails, harmlessly).
int open_own_child(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return -1;  // gone already (or no process handles on this system: leave it)
  siginfo_t info{};
  int r;
  do r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  if (r < 0) {  // ECHILD: a stranger now has that id, or our child was collected meanwhile
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void end_children(std::chrono::milliseconds grace) {
  std::vector<int> handles;
  for (pid_t pid : listed_children()) {
    int fd = open_own_child(pid);
    if (fd < 0) continue;
    handles.push_back(fd);
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (int fd : handles) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);  // out of time
      break;
    }
    siginfo_t info{};
    // Fails at once (ECHILD) when another thread collected it meanwhile.
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) < 0 && errno == EINTR) {
    }
    ::close(fd);
  }
}

}  // namespace fw::sys

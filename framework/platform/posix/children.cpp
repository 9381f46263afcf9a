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
#include <thread>
#include <vector>

namespace fw::sys {
namespace {

using Clock = std::chrono::steady_clock;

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

// One child, by the handle proven to name it, or by its id where the system has no
// process handles.
struct Held {
  pid_t pid;
  int fd;  // -1: by id
};

// Whether `pid` names a child of ours not collected yet (waiting without collecting
// succeeds for one's own children only). Ended or running, its id stays taken until it
// is collected.
bool own_uncollected_child(pid_t pid) {
  siginfo_t info{};
  int r;
  do r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  return r == 0;
}

// A handle of the process that `pid` names now, kept only when that process is a child
// of ours not yet collected. From then on every signal goes through the handle, which
// keeps naming that process even after it is collected and its id reused (a signal to
// it then fails, harmlessly). -1 with errno set when there is none.
int open_own_child(pid_t pid) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return -1;
  siginfo_t info{};
  int r;
  do r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | WNOHANG | WNOWAIT);
  while (r < 0 && errno == EINTR);
  if (r < 0) {  // ECHILD: a stranger now has that id, or our child was collected meanwhile
    ::close(fd);
    errno = ECHILD;
    return -1;
  }
  return fd;
}

void send(const Held& h, int sig) {
  if (h.fd >= 0) {
    ::syscall(SYS_pidfd_send_signal, h.fd, sig, nullptr, 0);
    return;
  }
  // By id: only while it names our child, not yet collected. Nothing in the framework
  // collects children by id; a library that does (the toolkit's child watch) could
  // collect it between the check and the signal, the one gap of this road.
  if (own_uncollected_child(h.pid)) ::kill(h.pid, sig);
}

// Whether the child has ended (or is no longer ours to wait for), waiting until
// `deadline` at most.
bool ended_by(const Held& h, Clock::time_point deadline) {
  bool can_poll = h.fd >= 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (can_poll) {
      pollfd p{h.fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (r >= 0) return r > 0;
      // A wait on the handle that fails tells nothing: asked every few milliseconds instead.
      if (errno != EINTR) can_poll = false;
      continue;
    }
    siginfo_t info{};
    const int r = h.fd >= 0 ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(h.fd), &info,
                                       WEXITED | WNOHANG | WNOWAIT)
                            : ::waitid(P_PID, static_cast<id_t>(h.pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || info.si_pid != 0) return true;  // ended, or collected by another thread
    if (left.count() <= 0) return false;
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
  }
}

void collect(const Held& h) {
  siginfo_t info{};
  if (h.fd >= 0)
    while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(h.fd), &info, WEXITED | WNOHANG) < 0 &&
           errno == EINTR) {
    }
  else
    while (::waitid(P_PID, static_cast<id_t>(h.pid), &info, WEXITED | WNOHANG) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::vector<std::string> end_children(std::chrono::milliseconds grace) {
  std::vector<std::string> notes;
  std::vector<Held> children;
  bool by_id = false;
  for (pid_t pid : listed_children()) {
    const int fd = by_id ? -1 : open_own_child(pid);
    if (fd < 0) {
      if (!by_id && (errno == ESRCH || errno == ECHILD)) continue;  // gone, or not ours
      if (!by_id && errno == ENOSYS) {
        by_id = true;
        notes.push_back("no process handles on this system: children are ended by their ids, each checked to be "
                        "an uncollected child of ours just before its signal");
      }
      if (!own_uncollected_child(pid)) continue;
    }
    children.push_back(Held{pid, fd});
    send(children.back(), SIGTERM);
  }
  const auto asked = Clock::now() + grace;
  for (const Held& h : children)
    if (!ended_by(h, asked)) send(h, SIGKILL);
  // A killed process may still take a moment (or hang in the kernel): waited for within
  // a bound, and left behind after it.
  const auto killed = Clock::now() + kKilledChildBound;
  for (const Held& h : children) {
    if (ended_by(h, killed))
      collect(h);
    else
      notes.push_back("child " + std::to_string(h.pid) + " did not end within " +
                      std::to_string(kKilledChildBound.count()) + " ms of being killed; left behind");
    if (h.fd >= 0) ::close(h.fd);
  }
  return notes;
}

}  // namespace fw::sys

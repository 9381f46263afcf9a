// Ending the children of this process before its image is replaced (fw/sys/children.hpp).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <sched.h>
#include <string>

#include "fw/sys/children.hpp"

using namespace std::chrono_literals;

namespace {

// Runs once, right after the next listing of /proc is closed: the moment between the
// list of children being read and it being used.
std::function<void()> g_after_listing;

// A zombie counts as gone: it holds nothing but its exit status.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!stat || !std::getline(stat, all)) return false;
  auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] != 'Z';
}

// A child that waits to be ended; returns once it is set up.
pid_t fork_waiting(bool ignore_term) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    if (ignore_term) ::signal(SIGTERM, SIG_IGN);
    (void)!::write(ready[1], "r", 1);
    for (;;) ::pause();
  }
  char c;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  return pid;
}

// Inside a pid namespace of its own (this process is its first process, so nothing
// else there takes ids): a child is listed, then collected, and its id handed to a
// stranger, a process that is not our child, before the list is used.
// 0: the stranger lived; 1: it was signalled; 2: the id could not be handed on.
int stranger_with_a_listed_id() {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return 2;
  const pid_t listed = fork_waiting(false);
  pid_t stranger = 0;
  g_after_listing = [&] {
    ::kill(listed, SIGKILL);
    ::waitpid(listed, nullptr, 0);  // its id is free now
    int ready[2];
    if (::pipe(ready) != 0) return;
    if (::fork() == 0) {  // the stranger's parent: the stranger is no child of ours
      if (std::ofstream last("/proc/sys/kernel/ns_last_pid"); last) last << listed - 1;
      const pid_t s = fork_waiting(false);
      (void)!::write(ready[1], &s, sizeof s);
      for (;;) ::pause();
    }
    (void)!::read(ready[0], &stranger, sizeof stranger);
  };
  fw::sys::end_children(200ms);
  if (stranger != listed) return 2;
  return alive(stranger) ? 0 : 1;
}

}  // namespace

// Every listing of /proc in this program passes here, so a test can act between the
// list being read and being used.
extern "C" int closedir(DIR* dir) {
  static auto real = reinterpret_cast<int (*)(DIR*)>(::dlsym(RTLD_NEXT, "closedir"));
  const int r = real(dir);
  if (g_after_listing) {
    auto hook = std::move(g_after_listing);
    g_after_listing = nullptr;
    hook();
  }
  return r;
}

TEST(SystemChildren, AskedToEndThenKilledThenCollected) {
  const pid_t polite = fork_waiting(false), stubborn = fork_waiting(true);
  ASSERT_GT(polite, 0);
  ASSERT_GT(stubborn, 0);
  fw::sys::end_children(300ms);
  for (pid_t pid : {polite, stubborn}) {
    EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << pid << " was not collected";
    EXPECT_EQ(errno, ECHILD);
  }
}

// An id from the list of children may name a stranger by the time it is used, once
// the child it named was collected: that stranger is never signalled.
TEST(SystemChildren, AStrangerThatGotAChildsIdIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a pid namespace of its own (root)";
  // The namespace is entered in a process of its own: after it, this process could
  // start no further process.
  const pid_t outer = ::fork();
  if (outer == 0) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(2);
    const pid_t first = ::fork();
    if (first == 0) ::_exit(stranger_with_a_listed_id());
    int status = 0;
    ::waitpid(first, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no pid namespace of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger that got a listed child's id was signalled";
}

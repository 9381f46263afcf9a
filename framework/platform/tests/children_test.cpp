// Ending the children of this process before its image is replaced (fw/sys/children.hpp).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fw/sys/children.hpp"
#include "fw/testing.hpp"

using namespace std::chrono_literals;

namespace {

// Runs once, right after the next listing of /proc is closed: the moment between the
// list of children being read and it being used.
std::function<void()> g_after_listing;
// A system without process handles (pidfd_open answers ENOSYS), and waits on them that fail.
std::atomic<bool> g_no_process_handles{false};
std::atomic<bool> g_waits_fail{false};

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

extern "C" long syscall(long number, ...) noexcept {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (long& v : a) v = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_pidfd_open && g_no_process_handles) {
    errno = ENOSYS;
    return -1;
  }
  static auto real = reinterpret_cast<long (*)(long, ...)>(::dlsym(RTLD_NEXT, "syscall"));
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int poll(pollfd* fds, nfds_t n, int timeout) {
  static auto real = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(::dlsym(RTLD_NEXT, "poll"));
  if (g_waits_fail) {
    errno = ENOMEM;
    return -1;
  }
  return real(fds, n, timeout);
}

// Runs end_children on a thread of its own: a wait without end there fails the test
// instead of holding it.
std::optional<std::vector<std::string>> end_children_within(std::chrono::milliseconds grace,
                                                            std::chrono::seconds guard) {
  auto done = std::make_shared<std::promise<std::vector<std::string>>>();
  auto notes = done->get_future();
  std::thread([done, grace] { done->set_value(fw::sys::end_children(grace)); }).detach();
  if (notes.wait_for(guard) != std::future_status::ready) return std::nullopt;
  return notes.get();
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

// Where the system gives no process handles, or waiting on one fails, the children are
// still asked, then killed, then collected, and no wait lasts without end.
TEST(SystemChildren, EndedAlsoWithoutProcessHandlesOrWithFailingWaits) {
  struct Case {
    const char* name;
    bool no_handles, waits_fail;
    const char* note;  // a piece of the note for the log ("": none)
  } cases[] = {
      {"without process handles", true, false, "no process handles on this system"},
      {"waits on the handles fail", false, true, ""},
  };
  for (const auto& c : cases) {
    const pid_t polite = fork_waiting(false), stubborn = fork_waiting(true);
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    g_no_process_handles = c.no_handles;
    g_waits_fail = c.waits_fail;
    const auto notes = end_children_within(300ms, std::chrono::seconds(30));
    g_no_process_handles = false;
    g_waits_fail = false;
    ASSERT_TRUE(notes) << c.name << ": end_children did not return";
    std::string all;
    for (const auto& n : *notes) all += n + "\n";
    if (*c.note)
      EXPECT_NE(all.find(c.note), std::string::npos) << c.name << ": " << all;
    else
      EXPECT_EQ(all, "") << c.name;
    for (pid_t pid : {polite, stubborn}) {
      EXPECT_FALSE(alive(pid)) << c.name << ": " << pid;
      EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << c.name << ": " << pid << " was not collected";
    }
  }
}

// An id from the list of children may name a stranger by the time it is used, once
// the child it named was collected: that stranger is never signalled.
TEST(SystemChildren, AStrangerThatGotAChildsIdIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a pid namespace of its own (root)";
  const int outcome = fw::testing::in_own_pid_namespace(stranger_with_a_listed_id);
  if (outcome == fw::testing::kNoPidNamespace) GTEST_SKIP() << "no pid namespace of its own here";
  EXPECT_EQ(outcome, 0) << "the stranger that got a listed child's id was signalled";
}

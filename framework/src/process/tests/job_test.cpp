#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "fw/process/command.hpp"
#include "fw/process/job.hpp"
#include "fw/testing.hpp"

namespace fs = std::filesystem;
using namespace fw::process;
using namespace std::chrono_literals;

namespace {

using fw::testing::process_gone;
using fw::testing::wait_until;

struct TempDir : fw::testing::TempDir {
  TempDir() : fw::testing::TempDir("fwjob") {}
};

pid_t read_pid(const fs::path& file) {
  pid_t pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

// A shell that starts a grandchild, puts its pid in `dir/grandchild` whole, and waits.
Command with_grandchild(const fs::path& dir) {
  auto cmd = Command::program("/bin/sh");
  cmd.arg("-c").arg("sleep 1000 & echo $! > '" + (dir / "g.tmp").string() + "' && mv '" + (dir / "g.tmp").string() +
                    "' '" + (dir / "grandchild").string() + "'; wait");
  return cmd;
}

// Spawns `cmd` in `job`: assigned before it runs anything.
fw::Result<Spawned> spawn_in(Job& job, Command cmd) {
  fw::Result<void> assigned = fw::err("not run");
  cmd.before_resume([&](std::uint32_t pid) {
    auto ref = ProcessRef::open(pid);
    assigned = ref ? job.assign(*ref) : fw::Result<void>(fw::err(ref.error()));
  });
  auto spawned = std::move(cmd).spawn();
  if (!spawned) return fw::err(spawned.error());
  if (!assigned) {
    (void)spawned->child.kill();
    return fw::err(assigned.error());
  }
  return std::move(*spawned);
}

struct Tree {
  pid_t backend = 0, grandchild = 0, escaped = 0;
  bool all_gone() const { return process_gone(backend) && process_gone(grandchild) && process_gone(escaped); }
};

Tree read_tree(const fs::path& dir) {
  EXPECT_TRUE(wait_until(
      [&] { return fs::exists(dir / "backend") && fs::exists(dir / "grandchild") && fs::exists(dir / "escaped"); },
      10s));
  Tree t{read_pid(dir / "backend"), read_pid(dir / "grandchild"), read_pid(dir / "escaped")};
  EXPECT_GT(t.backend, 0);
  EXPECT_GT(t.grandchild, 0);
  EXPECT_GT(t.escaped, 0);
  return t;
}

// The promise of the job: when its owner dies by SIGKILL — no handler, no cleanup —
// the child, a grandchild in its group and one that left for a session of its own
// all end within a second.
TEST(KillOnCloseJob, OwnerKilledTakesTheWholeTreeAlong) {
  TempDir dir;
  auto harness = Command::program(FW_JOB_HARNESS);
  harness.arg(dir.path.string());
  auto spawned = std::move(harness).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  Tree tree = read_tree(dir.path);
  ASSERT_FALSE(tree.all_gone());

  auto killed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(static_cast<pid_t>(spawned->child.pid()), SIGKILL), 0);
  bool gone = wait_until([&] { return tree.all_gone(); }, 5s);
  auto took = std::chrono::steady_clock::now() - killed_at;
  EXPECT_TRUE(gone);
  EXPECT_LT(took, 1s);
  (void)spawned->child.kill();
  for (pid_t p : {tree.backend, tree.grandchild, tree.escaped}) ::kill(p, SIGKILL);  // never leave strays
}

TEST(KillOnCloseJob, ClosingTheJobEndsItsProcessesAndTheGuardianIgnoresStraySignals) {
  TempDir dir;
  auto job = Job::create();
  ASSERT_TRUE(job) << job.error();
  ASSERT_TRUE(job->set_kill_on_close());
  // A broad SIGTERM meant for the owner must not take the guardian down with it.
  ASSERT_EQ(::kill(static_cast<pid_t>(job->guardian_pid()), SIGTERM), 0);

  auto spawned = spawn_in(*job, with_grandchild(dir.path));
  ASSERT_TRUE(spawned) << spawned.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path / "grandchild"); }, 10s));
  pid_t backend = static_cast<pid_t>(spawned->child.pid());
  pid_t grandchild = read_pid(dir.path / "grandchild");

  job->close();
  EXPECT_TRUE(wait_until([&] { return process_gone(backend) && process_gone(grandchild); }, 5s));
  (void)spawned->child.kill();
  ::kill(grandchild, SIGKILL);  // never leave strays
}

// The orderly road: the owner lives on and stops its child. What the child started in a
// session of its own must end as well, as it does when the owner dies.
TEST(KillOnCloseJob, StoppingTheChildEndsItsWholeTreeWhileTheOwnerLivesOn) {
  TempDir dir;
  auto job = Job::create();
  ASSERT_TRUE(job) << job.error();
  ASSERT_TRUE(job->set_kill_on_close());
  const std::string put = "echo \\$\\$ > '" + (dir.path / "e.tmp").string() + "' && mv '" +
                          (dir.path / "e.tmp").string() + "' '" + (dir.path / "escaped").string() + "'";
  auto cmd = Command::program("/bin/sh");
  cmd.arg("-c").arg("setsid sh -c \"" + put + "; exec sleep 1000\" & sleep 1000");
  auto spawned = spawn_in(*job, std::move(cmd));
  ASSERT_TRUE(spawned) << spawned.error();
  std::move(*job).keep_open_until_exit();
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path / "escaped"); }, 10s));
  const pid_t escaped = read_pid(dir.path / "escaped");
  ASSERT_GT(escaped, 0);

  ASSERT_TRUE(spawned->child.kill());
  const bool gone = wait_until([&] { return process_gone(escaped); }, 5s);
  if (!gone) ::kill(escaped, SIGKILL);  // never leave strays
  EXPECT_TRUE(gone) << "the process that left for its own session survived";
}

TEST(KillOnCloseJob, OpeningAProcessThatIsGoneFails) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status;
  ::waitpid(pid, &status, 0);
  auto ref = ProcessRef::open(static_cast<std::uint32_t>(pid));
  ASSERT_FALSE(ref);
  EXPECT_EQ(ref.error(), "No such process (os error 3)");
}

TEST(KillOnCloseJob, AssigningFailsOnceTheGuardianIsGone) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->set_kill_on_close());
  pid_t guardian = static_cast<pid_t>(job->guardian_pid());
  ASSERT_EQ(::kill(guardian, SIGKILL), 0);
  int status;
  ::waitpid(guardian, &status, 0);
  auto self = ProcessRef::open(static_cast<std::uint32_t>(::getpid()));
  ASSERT_TRUE(self);
  auto r = job->assign(*self);
  EXPECT_FALSE(r);
}

// A job with one child (a shell) that started a grandchild; the grandchild's id is
// read from what the shell wrote.
struct JobWithTree {
  TempDir dir;
  std::optional<Job> job;
  std::optional<Spawned> spawned;
  pid_t grandchild = 0;

  JobWithTree() {
    auto made = Job::create();
    if (!made || !made->set_kill_on_close()) return;
    job.emplace(std::move(*made));
    auto child = spawn_in(*job, with_grandchild(dir.path));
    if (!child) return;
    spawned.emplace(std::move(*child));
    if (wait_until([&] { return fs::exists(dir.path / "grandchild"); }, 10s)) grandchild = read_pid(dir.path / "grandchild");
  }
  ~JobWithTree() {
    if (spawned) (void)spawned->child.kill();
    if (grandchild > 0) ::kill(grandchild, SIGKILL);  // never leave strays
  }
};

// Holds a process at its exit, as a process stuck in the kernel would be held, until
// told to let it go or `hold` has passed. A tracer that asked to see the exit keeps a
// killed process there until it lets it go.
class HeldAtExit {
 public:
  HeldAtExit(pid_t pid, std::chrono::milliseconds hold) {
    std::promise<bool> seized;
    auto ready = seized.get_future();
    tracer_ = std::thread([this, pid, hold, &seized] {
      // Tracing requests come from the thread that attached.
      if (::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) != 0) {
        seized.set_value(false);
        return;
      }
      seized.set_value(true);
      for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, __WALL) < 0 || !WIFSTOPPED(status)) return;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
          at_exit_ = true;
          wait_until([&] { return let_go_.load(); }, hold);
          released_ = true;
          ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
          return;
        }
        // The guardian's stop: the process goes on without it (it is killed next).
        const int sig = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
      }
    });
    traced_ = ready.get();
  }
  ~HeldAtExit() {
    let_go_ = true;
    tracer_.join();
  }
  bool traced() const { return traced_; }
  bool at_exit() const { return at_exit_; }
  bool released() const { return released_; }
  void let_go() { let_go_ = true; }

 private:
  std::thread tracer_;
  bool traced_ = false;
  std::atomic<bool> at_exit_{false}, released_{false}, let_go_{false};
};

// The guardian ends once the processes it killed are gone, so closing the job is a
// wait for that: a process that takes a while to end is gone when close() returns.
TEST(KillOnCloseJob, ClosingReturnsOnlyOnceTheKilledProcessesAreGone) {
  JobWithTree tree;
  ASSERT_TRUE(tree.job && tree.spawned && tree.grandchild > 0);
  HeldAtExit held(tree.grandchild, 1s);
  if (!held.traced()) GTEST_SKIP() << "processes cannot be traced here";

  tree.job->close();
  const bool released_before = held.released();
  held.let_go();
  EXPECT_TRUE(held.at_exit()) << "the grandchild was not killed";
  EXPECT_TRUE(released_before) << "the job was closed while a killed process was still there";
}

// A killed process that does not go holds the close for the guardian's bound only.
TEST(KillOnCloseJob, AProcessThatDoesNotGoHoldsTheCloseForTheBoundOnly) {
  JobWithTree tree;
  ASSERT_TRUE(tree.job && tree.spawned && tree.grandchild > 0);
  HeldAtExit held(tree.grandchild, 60s);
  if (!held.traced()) GTEST_SKIP() << "processes cannot be traced here";

  auto closing = std::async(std::launch::async, [&] { tree.job->close(); });
  // The guard only tells "bounded" from "held": the bound is far below it.
  const bool closed = closing.wait_for(30s) == std::future_status::ready;
  EXPECT_TRUE(held.at_exit()) << "the grandchild was not killed";
  EXPECT_FALSE(held.released());
  held.let_go();
  EXPECT_TRUE(closed) << "closing the job waits without end for a process that does not go";
}

// A guardian that does not answer (stopped here) fails the call within the bound
// instead of holding it, and is ended, so a late answer is never read as the next one
// and nothing is killed: the child goes on, unguarded.
TEST(KillOnCloseJob, AGuardianThatDoesNotAnswerFailsTheCallInTime) {
  auto job = Job::create();
  ASSERT_TRUE(job) << job.error();
  ASSERT_TRUE(job->set_kill_on_close());
  const pid_t guardian = static_cast<pid_t>(job->guardian_pid());
  auto cmd = Command::program("/bin/sleep");
  cmd.arg("1000");
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  auto child = ProcessRef::open(spawned->child.pid());
  ASSERT_TRUE(child);

  ASSERT_EQ(::kill(guardian, SIGSTOP), 0);
  auto assigning = std::async(std::launch::async, [&] { return job->assign(*child); });
  const bool answered = assigning.wait_for(kGuardianReplyBound * 4) == std::future_status::ready;
  if (!answered) ::kill(guardian, SIGCONT);  // lets a call without a bound end
  const auto assigned = assigning.get();
  ASSERT_TRUE(answered) << "the call still waits for a guardian that does not answer";
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error(), "the job's guardian did not answer within 5000 ms");
  EXPECT_EQ(job->guardian_pid(), 0u) << "the job is still open";
  EXPECT_TRUE(process_gone(guardian));
  EXPECT_FALSE(process_gone(static_cast<pid_t>(spawned->child.pid())));
  (void)spawned->child.kill();
}

// Inside a pid namespace of its own (this process is its first process, so nothing
// else there takes ids): a job's only process ends and is collected, and when the
// guardian, ending the job, first lists the processes, a stranger is given that id.
// 0: the stranger lived; 1: it was killed; 2: the id could not be handed on.
int stranger_under_a_collected_roots_id() {
  TempDir dir;
  ::setenv("FWJOB_STRANGER_AT", (dir.path / "id").c_str(), 1);  // read by the guardian (below)
  auto job = Job::create();
  if (!job || !job->set_kill_on_close()) return 3;
  auto spawned = spawn_in(*job, Command::program("/bin/true"));
  if (!spawned) return 3;
  const pid_t root = static_cast<pid_t>(spawned->child.pid());
  if (!spawned->child.exit_watch().wait(10s)) return 3;  // ended and collected: the id is free
  std::ofstream(dir.path / "id") << root;
  job->close();
  if (read_pid(dir.path / "stranger") != root) return 2;
  return process_gone(root) ? 1 : 0;
}

}  // namespace

// Every open of /proc as a folder in this program passes here. In a guardian started
// from this program with FWJOB_STRANGER_AT set, the first one, once that file names an
// id, starts a stranger (a process of no job) under that id, and writes its id beside.
extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(RTLD_NEXT, "open"));
  static bool started = false;
  const char* at = std::getenv("FWJOB_STRANGER_AT");
  if (!started && at && (flags & O_DIRECTORY) && std::strcmp(path, "/proc") == 0) {
    pid_t id = 0;
    if (FILE* f = std::fopen(at, "r")) {
      if (std::fscanf(f, "%d", &id) != 1) id = 0;
      std::fclose(f);
    }
    if (id > 0) {
      started = true;
      if (FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w")) {
        std::fprintf(last, "%d", id - 1);
        std::fclose(last);
      }
      const pid_t stranger = ::fork();
      if (stranger == 0) {
        ::setsid();  // its own group and session, under the id
        for (;;) ::pause();
      }
      const std::string beside = (std::filesystem::path(at).parent_path() / "stranger").string();
      if (FILE* f = std::fopen(beside.c_str(), "w")) {
        std::fprintf(f, "%d", stranger);
        std::fclose(f);
      }
    }
  }
  return real(path, flags, mode);
}

namespace {

// A stranger that got the id of a job's collected process, with its own group and
// session under it, is no process of the job: ending the job leaves it alone.
TEST(KillOnCloseJob, AStrangerUnderTheIdOfACollectedProcessIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a pid namespace of its own (root)";
  const int outcome = fw::testing::in_own_pid_namespace(stranger_under_a_collected_roots_id);
  if (outcome == fw::testing::kNoPidNamespace) GTEST_SKIP() << "no pid namespace of its own here";
  EXPECT_EQ(outcome, 0) << "the stranger under the collected process's id was killed";
}

}  // namespace

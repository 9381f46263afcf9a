#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

  auto cmd = Command::program("/bin/sh");
  cmd.arg("-c").arg("sleep 1000 & echo $! > '" + (dir.path / "g.tmp").string() + "' && mv '" +
                    (dir.path / "g.tmp").string() + "' '" + (dir.path / "grandchild").string() + "'; wait");
  fw::Result<void> assigned = fw::err("not run");
  cmd.before_resume([&](std::uint32_t pid) {
    auto ref = ProcessRef::open(pid);
    assigned = ref ? job->assign(*ref) : fw::Result<void>(fw::err(ref.error()));
  });
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned);
  ASSERT_TRUE(assigned) << assigned.error();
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
  fw::Result<void> assigned = fw::err("not run");
  cmd.before_resume([&](std::uint32_t pid) {
    auto ref = ProcessRef::open(pid);
    assigned = ref ? job->assign(*ref) : fw::Result<void>(fw::err(ref.error()));
  });
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned);
  ASSERT_TRUE(assigned) << assigned.error();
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

}  // namespace

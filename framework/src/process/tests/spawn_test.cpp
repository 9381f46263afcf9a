/*
 * Runs real /bin/sh scripts through Command and checks what a spawned child inherits, reports and
 * leaves behind. Most tests build a command with sh(), spawn it and hand the event receiver to
 * collect(), which gathers output, errors and the termination until the channel closes. Effects
 * outside the event stream, such as marker files or the end of a grandchild, are polled with
 * wait_until() under a time limit. The scripts signal progress through files in a temporary
 * folder.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fw/process/command.hpp"
#include "fw/testing.hpp"

namespace fs = std::filesystem;
using namespace fw::process;
using namespace std::chrono_literals;

namespace {

struct Collected {
  std::vector<std::string> out, err;
  std::vector<std::string> errors;
  // Stays empty if the channel closes or the guard runs out before a Terminated event, so tests
  // check it before reading the code or signal.
  std::optional<Terminated> end;
};

// Reads events until the channel closes (hang guard: 10 s).
Collected collect(Receiver<CommandEvent>& rx) {
  Collected c;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    bool timed_out = false;
    // An empty result has two meanings, told apart by the flag: a timeout means try again until
    // the deadline, anything else means the channel is closed.
    auto ev = rx.recv_for(100ms, &timed_out);
    if (timed_out) continue;
    if (!ev) break;
    if (auto* p = std::get_if<StdoutPiece>(&*ev)) c.out.push_back(p->bytes);
    if (auto* p = std::get_if<StderrPiece>(&*ev)) c.err.push_back(p->bytes);
    if (auto* p = std::get_if<ErrorEvent>(&*ev)) c.errors.push_back(p->message);
    if (auto* p = std::get_if<Terminated>(&*ev)) c.end = *p;
  }
  return c;
}

// Arguments added after the script become the shell's $0, $1 and so on, not part of the script.
Command sh(const std::string& script) {
  auto cmd = Command::program("/bin/sh");
  cmd.arg("-c").arg(script);
  return cmd;
}

using fw::testing::process_gone;

struct TempDir : fw::testing::TempDir {
  TempDir() : fw::testing::TempDir("fwproc") {}
};

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds guard = 5000ms) {
  return fw::testing::wait_until(cond, guard);
}

TEST(Spawn, EnvironmentArgumentsAndWorkingFolder) {
  TempDir dir;
  // Set in the test process itself: one variable must reach the child unchanged, the other must
  // lose to the value given through env().
  setenv("FWPROC_INHERITED", "kept", 1);
  setenv("FWPROC_REPLACED", "old", 1);
  auto cmd = sh("printf '%s|%s|%s|%s|%s\\n' \"$(pwd)\" \"$0\" \"$FWPROC_INHERITED\" \"$FWPROC_REPLACED\" \"$FWPROC_NEW\"");
  cmd.arg("first-arg").current_dir(dir.path).env("FWPROC_REPLACED", "new").env("FWPROC_NEW", "a b");
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  auto c = collect(spawned->events);
  ASSERT_EQ(c.out.size(), 1u);
  // The temporary path may run through symbolic links, so it is resolved before it is compared
  // with what pwd prints.
  EXPECT_EQ(c.out[0], fs::canonical(dir.path).string() + "|first-arg|kept|new|a b\n");
  ASSERT_TRUE(c.end && c.end->code);
  EXPECT_EQ(*c.end->code, 0);
}

TEST(Spawn, StreamsArrivePieceByPieceAndTerminationCarriesTheCode) {
  auto spawned = sh("printf 'one\\n'; printf 'bad\\n' >&2; printf '1\\r2\\r'; printf 'tail'; exit 3").spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  auto c = collect(spawned->events);
  // Each stream is compared on its own, so the test does not depend on how stdout and stderr
  // interleave.
  EXPECT_EQ(c.out, (std::vector<std::string>{"one\n", "1\r", "2\r", "tail"}));
  EXPECT_EQ(c.err, (std::vector<std::string>{"bad\n"}));
  EXPECT_TRUE(c.errors.empty());
  ASSERT_TRUE(c.end);
  EXPECT_EQ(c.end->code, std::optional<int>(3));
  EXPECT_FALSE(c.end->signal);
}

TEST(Spawn, KillEndsTheChildAndItsGroupAndIsSafeTwice) {
  TempDir dir;
  auto pidfile = dir.path / "grandchild";
  // The pid is written to a .tmp file and then renamed, so the poll below cannot see the file
  // before its content is complete. The final wait keeps the shell alive until it is killed.
  auto spawned = sh("sleep 1000 & echo $! > '" + pidfile.string() + ".tmp'; mv '" + pidfile.string() +
                    ".tmp' '" + pidfile.string() + "'; wait")
                     .spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(pidfile); }));
  pid_t grandchild = 0;
  std::ifstream(pidfile) >> grandchild;
  ASSERT_GT(grandchild, 0);

  ASSERT_TRUE(spawned->child.kill());
  auto c = collect(spawned->events);
  ASSERT_TRUE(c.end);
  // A child ended by a signal has no exit code; exactly one of the two fields is expected to be
  // set.
  EXPECT_FALSE(c.end->code);
  EXPECT_EQ(c.end->signal, std::optional<int>(SIGKILL));
  // The termination event speaks for the shell alone, so the background sleep is polled for
  // separately.
  EXPECT_TRUE(wait_until([&] { return process_gone(grandchild); }));
  EXPECT_TRUE(spawned->child.kill());  // already ended: still fine
}

TEST(Spawn, KillAfterTheChildEndedByItself) {
  auto spawned = sh("exit 0").spawn();
  ASSERT_TRUE(spawned);
  auto c = collect(spawned->events);
  ASSERT_TRUE(c.end);
  EXPECT_TRUE(spawned->child.kill());
}

TEST(Spawn, FailuresCarryTheSystemText) {
  TempDir dir;
  auto not_exec = dir.path / "plain-file";
  // Created without execute permission, so starting it fails with error 13 even though it has a
  // script's first line.
  std::ofstream(not_exec) << "#!/bin/sh\n";
  // The last row uses a program that exists, so its error 2 can come only from the missing working
  // folder.
  struct Case {
    fs::path program;
    fs::path cwd;
    std::string text;
  } cases[] = {
      {dir.path / "missing", {}, "No such file or directory (os error 2)"},
      {not_exec, {}, "Permission denied (os error 13)"},
      {"/bin/sh", dir.path / "no-such-folder", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto cmd = Command::program(c.program);
    if (!c.cwd.empty()) cmd.current_dir(c.cwd);
    auto spawned = std::move(cmd).spawn();
    ASSERT_FALSE(spawned) << c.program;
    EXPECT_EQ(spawned.error(), c.text) << c.program;
  }
}

TEST(Spawn, NoDescriptorOfTheParentLeaks) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec off on the copy, so 57 would pass into the child unless spawning
  // closes it. The high number keeps it apart from the standard three.
  ASSERT_EQ(::dup2(fd, 57), 57);
  ::close(fd);
  auto spawned = sh("ls /proc/$$/fd").spawn();
  ::close(57);
  ASSERT_TRUE(spawned);
  auto c = collect(spawned->events);
  std::string all;
  for (const auto& p : c.out) all += p;
  EXPECT_EQ(all, "0\n1\n2\n");
}

TEST(Spawn, BeforeResumeRunsBeforeTheProgramWithItsPid) {
  TempDir dir;
  auto marker = dir.path / "bound";
  std::uint32_t hooked = 0;
  // Prints only if the marker already exists, so a program started before the hook had finished
  // would give no output. $$ ties the printed pid to the one the hook received.
  auto cmd = sh("[ -f '" + marker.string() + "' ] && echo \"bound $$\"");
  cmd.before_resume([&](std::uint32_t pid) {
    hooked = pid;
    std::this_thread::sleep_for(50ms);  // the program must not have started meanwhile
    std::ofstream(marker) << "x";
  });
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned);
  auto c = collect(spawned->events);
  EXPECT_EQ(hooked, spawned->child.pid());
  EXPECT_EQ(c.out, (std::vector<std::string>{"bound " + std::to_string(hooked) + "\n"}));
}

// The parent dies while the child waits to be let run: the child must notice and end,
// not wait forever holding whatever it inherited.
TEST(Spawn, AChildWhoseParentDiedBeforeLettingItRunEnds) {
  TempDir dir;
  // A separate program plays the parent, so that it can die without taking the test down with it.
  auto harness = Command::program(FW_JOB_HARNESS);
  harness.arg("--die-before-resume").arg(dir.path.string());
  auto spawned = std::move(harness).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  ASSERT_TRUE(wait_until([&] { return fs::exists(dir.path / "child"); }, 10s));
  pid_t child = 0;
  std::ifstream(dir.path / "child") >> child;
  ASSERT_GT(child, 0);
  // The parent must be gone before the child is judged; until then the child is right to wait.
  ASSERT_TRUE(spawned->child.exit_watch().wait(10s));
  const bool ended = wait_until([&] { return process_gone(child); }, 10s);
  if (!ended) ::kill(child, SIGKILL);  // never leave strays
  EXPECT_TRUE(ended) << "the child " << child << " still waits";
}

TEST(Spawn, StandardInputIsPiped) {
  auto spawned = sh("read line; echo \"got:$line\"").spawn();
  ASSERT_TRUE(spawned);
  // The line feed lets the shell's read return without the input being closed.
  ASSERT_TRUE(spawned->child.write("hello\n"));
  auto c = collect(spawned->events);
  EXPECT_EQ(c.out, (std::vector<std::string>{"got:hello\n"}));
}

TEST(Spawn, ADroppedReceiverNeverBlocksTheChild) {
  TempDir dir;
  auto done = dir.path / "done";
  // 8,000,000 bytes folded at 100 give 80,000 lines, far more than a pipe holds. If nobody drained
  // the pipe while it stayed open, fold would block and touch would never run.
  auto spawned = sh("head -c 8000000 /dev/zero | tr '\\0' 'x' | fold -w 100; touch '" + done.string() + "'").spawn();
  ASSERT_TRUE(spawned);
  { auto drop = std::move(spawned->events); }
  EXPECT_TRUE(wait_until([&] { return fs::exists(done); }, 20000ms));
  (void)spawned->child.kill();
}

TEST(Spawn, SidecarNamesAFileBesideThisExecutable) {
  auto cmd = Command::sidecar("ovserver");
  ASSERT_TRUE(cmd);
  auto dir = current_exe_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(cmd->program_path(), *dir / "ovserver");
  // Checks the folder against the kernel's own link to the running executable, independently of
  // the sidecar path above.
  EXPECT_EQ(fs::canonical("/proc/self/exe").parent_path(), *dir);
}

}  // namespace

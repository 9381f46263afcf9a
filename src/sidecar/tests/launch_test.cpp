// The back-end launch on real temp folders with a scripted `ovserver`.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "console.hpp"
#include "fw/testing.hpp"
#include "kill_on_close.hpp"
#include "launch.hpp"
#include "readiness.hpp"

namespace fs = std::filesystem;
using namespace ov::sidecar;
namespace fp = fw::process;
using namespace std::chrono_literals;

namespace {

using fw::testing::process_gone;

struct TempDir : fw::testing::TempDir {
  TempDir() : fw::testing::TempDir("ovlaunch") {}
};

// An install folder laid out like the real one, with a back end that reports what it
// was given: working folder, arguments and its whole environment.
struct Install {
  // Must stay the first member: dir and data_root are initialised from its path, and members are
  // initialised in declaration order.
  TempDir tmp;
  fs::path dir = tmp.path / "install";
  // Only named here, not created, so a launch has to make the folder and its subfolders itself.
  fs::path data_root = tmp.path / "user" / "com.brenvik.orvane";

  explicit Install(bool with_loader = true) {
    fs::create_directories(dir / "server");
    if (with_loader) std::ofstream(dir / "server" / "loader.js") << "// loader\n";
    // Each line the script prints has the form name=value, so as_map can read the folder, the
    // arguments and the environment in one pass. The temporary stream closes at the end of the
    // statement; a file still open for writing could not be executed on Linux.
    std::ofstream(dir / "ovserver") << "#!/bin/sh\necho \"cwd=$(pwd)\"\necho \"argc=$# arg=$1\"\nenv\n";
    fs::permissions(dir / "ovserver", fs::perms::owner_all);
  }

  // Builds a setup whose callbacks record what the launch did. Both pointers may be null, which
  // turns that recording off; otherwise they must outlive the launch. The relay drains the events
  // within its own call instead of in a detached task, and the script ends by itself, so a test
  // can read `relayed` as soon as launch_sidecar has returned.
  LaunchSetup setup(std::vector<std::string>* relayed = nullptr, std::uint32_t* bound = nullptr) const {
    LaunchSetup s;
    s.install_dir = dir;
    s.data_root = data_root;
    s.version = "1.0.14";
    s.make_command = [d = dir] { return fw::Result<fp::Command>(fp::Command::program(d / "ovserver")); };
    s.start_relay = [relayed](SidecarEvents events, std::shared_ptr<RelayTail>) {
      while (auto e = events.recv()) {
        // Events other than standard output are taken off the queue and dropped.
        if (auto* p = std::get_if<fp::StdoutPiece>(&*e); p && relayed) relayed->push_back(p->bytes);
      }
    };
    s.bind_job = [bound](std::uint32_t pid) {
      if (bound) *bound = pid;
    };
    return s;
  }
};

// Expects one line per piece and splits at the first '=' only: "argc=1 arg=/x" gives the key argc
// with the value "1 arg=/x". Lines without '=' are skipped, and a repeated name keeps its last
// value. The loop takes each line by copy because it strips the newline.
std::map<std::string, std::string> as_map(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> m;
  for (auto line : lines) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    auto eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

TEST(Launch, StartsTheBackEndWithItsFoldersSecretsAndEnvironment) {
  Install install;
  // A leftover value that the launch has to replace with the fresh key; the check against
  // launch->media_key below would fail if the inherited one won.
  setenv("OV_MEDIA_KEY", "stale-from-the-shell", 1);
  setenv("OVTEST_INHERITED", "reaches the back end", 1);
  // Node's own settings from the user's environment never reach the back end.
  setenv("NODE_OPTIONS", "--inspect", 1);
  setenv("NODE_PATH", "/elsewhere", 1);
  // Contains NODE_ but does not start with it, so it has to get through: the filter goes by
  // prefix.
  setenv("MY_NODE_SETTING", "not Node's", 1);
  std::vector<std::string> relayed;
  std::uint32_t bound = 0;
  ov::console::Capture log;
  auto launch = launch_sidecar(install.setup(&relayed, &bound));
  // Undone before the assertion, since a failing ASSERT_TRUE returns at once and would leave these
  // set for the tests that follow.
  for (const char* name : {"OV_MEDIA_KEY", "NODE_OPTIONS", "NODE_PATH", "MY_NODE_SETTING"}) unsetenv(name);
  ASSERT_TRUE(launch) << launch.error();

  const fs::path loader = install.dir / "server" / "loader.js";
  EXPECT_EQ(log.out(), "[sidecar] loader = " + loader.string() + "\n");
  // The job callback must have been given the id of the very child that the launch returns.
  EXPECT_EQ(bound, launch->child.pid());
  EXPECT_TRUE(fs::is_directory(install.data_root / "data"));
  EXPECT_TRUE(fs::is_directory(install.data_root / "workspace"));

  auto env = as_map(relayed);
  EXPECT_EQ(env["cwd"], (install.dir / "server").string());
  EXPECT_EQ(env["argc"], "1 arg=" + loader.string());
  EXPECT_EQ(env["PORT"], std::to_string(kBackendPort));
  EXPECT_EQ(env["DB_PATH"], (install.data_root / "data" / "app.db").string());
  EXPECT_EQ(env["WORKSPACE_DIR"], (install.data_root / "workspace").string());
  EXPECT_EQ(env["ASSETS_DIR"], (install.dir / "assets").string());
  EXPECT_EQ(env["FFMPEG_PATH"], (install.dir / "ffmpeg" / "ffmpeg").string());
  EXPECT_EQ(env["OV_BOOT_CHALLENGE"], launch->challenge);
  EXPECT_EQ(env["OV_LOCAL_TOKEN"], launch->token);
  EXPECT_EQ(env["OV_MEDIA_KEY"], launch->media_key);
  EXPECT_EQ(env["OV_APP_VERSION"], "1.0.14");
  EXPECT_EQ(env["OV_CLOUD_URL"], OV_CLOUD_BASE_URL);
  EXPECT_EQ(env["OV_AUTH_V2_PUBLIC_URL"], OV_CLOUD_BASE_URL);
  EXPECT_EQ(env["OVTEST_INHERITED"], "reaches the back end");
  EXPECT_EQ(env["MY_NODE_SETTING"], "not Node's");
  // Checks the whole environment and not just the two variables set above, so another NODE_ name
  // inherited from the machine would be caught as well.
  for (const auto& [name, value] : env) EXPECT_FALSE(name.starts_with("NODE_")) << name << "=" << value;
  EXPECT_EQ(launch->challenge.size(), 72u);
  EXPECT_EQ(launch->token.size(), 72u);
  EXPECT_EQ(launch->media_key.size(), 36u);
  // The secrets are never logged.
  EXPECT_EQ(log.out().find(launch->token), std::string::npos);
  (void)launch->child.kill();
}

TEST(Launch, TheElevenVariablesInTheirOrder) {
  // The values are positional, and short marks show where each one ends up: "/s" comes back as the
  // working folder and "/d" inside DB_PATH.
  SidecarEnv env{"/s", "/d", "/w", "/a", "/f", "C", "T", "M", "9.9.9"};
  auto cmd = configure_sidecar_command(fp::Command::program("/bin/true"), env);
  std::vector<std::string> names;
  for (const auto& [k, v] : cmd.envs()) names.push_back(k);
  EXPECT_EQ(names, (std::vector<std::string>{"PORT", "DB_PATH", "WORKSPACE_DIR", "ASSETS_DIR", "FFMPEG_PATH",
                                             "OV_BOOT_CHALLENGE", "OV_LOCAL_TOKEN", "OV_MEDIA_KEY",
                                             "OV_APP_VERSION", "OV_AUTH_V2_PUBLIC_URL", "OV_CLOUD_URL"}));
  EXPECT_EQ(cmd.working_dir(), "/s");
  // Index 1 is DB_PATH in the order checked above; the file name is added to the data folder.
  EXPECT_EQ(cmd.envs()[1].second, "/d/app.db");

  // Built on the shell's environment: Node's variables and the eleven's old values go.
  const std::vector<std::string_view> shell = {"NODE_OPTIONS=--inspect", "PATH=/usr/bin", "NODE_PATH=/x",
                                               "PORT=8080", "node_lower=kept", "MY_NODE_X=kept", "NODE=kept"};
  const auto child = cmd.child_environment(shell);
  // The command's own eleven variables come last, so cutting 11 entries off the end leaves what
  // was inherited. Adding a variable to the launch means changing this number here and in the next
  // test. Of the seven shell entries three go (NODE_OPTIONS, NODE_PATH and PORT), which leaves
  // four.
  const std::vector<std::string> inherited(child.begin(), child.end() - 11);
  EXPECT_EQ(inherited, (std::vector<std::string>{"PATH=/usr/bin", "node_lower=kept", "MY_NODE_X=kept", "NODE=kept"}));
  // The first entry after the inherited ones is the launch's own PORT; the shell's 8080 was
  // removed, so the name does not occur twice.
  EXPECT_EQ(child[inherited.size()], "PORT=3100");
}

// The back end's test facilities cannot be switched on from the user's environment; its
// settings of the stand-in (speed, policy file) and names that only look alike still pass.
TEST(Launch, TestSwitchesInTheShellsEnvironmentNeverReachTheBackEnd) {
  SidecarEnv env{"/s", "/d", "/w", "/a", "/f", "C", "T", "M", "9.9.9"};
  auto cmd = configure_sidecar_command(fp::Command::program("/bin/true"), env);
  const std::vector<std::string_view> shell = {
      "OV_E2E_PROBE=1",           "OVSERVER_START_GATE=/tmp/gate", "OVSERVER_MAX_UPLOAD_BYTES=10",
      "OVSERVER_OPEN_COMMAND=/x", "OVSERVER_SPEED=50",             "OVSERVER_POLICY_FILE=/p.json",
      "OV_E2E_PROBE_X=kept",      "PATH=/usr/bin"};
  // The first four of the eight entries are dropped. The match is on the whole name: OV_E2E_PROBE
  // goes while OV_E2E_PROBE_X stays, and OVSERVER_ as a prefix is not enough to be removed.
  const auto child = cmd.child_environment(shell);
  const std::vector<std::string> inherited(child.begin(), child.end() - 11);
  EXPECT_EQ(inherited, (std::vector<std::string>{"OVSERVER_SPEED=50", "OVSERVER_POLICY_FILE=/p.json",
                                                 "OV_E2E_PROBE_X=kept", "PATH=/usr/bin"}));
}

TEST(Launch, ExistingFoldersAreUsedAsTheyAre) {
  Install install;
  // Only the data folder exists beforehand, so this launch meets one folder that is there and one,
  // the workspace, that it must create.
  fs::create_directories(install.data_root / "data");
  std::ofstream(install.data_root / "data" / "app.db") << "db";
  auto launch = launch_sidecar(install.setup());
  ASSERT_TRUE(launch) << launch.error();
  std::ifstream db(install.data_root / "data" / "app.db");
  std::string content;
  db >> content;
  EXPECT_EQ(content, "db");
  (void)launch->child.kill();
}

TEST(Launch, FailuresCarryTheirMessages) {
  // One way for a launch to fail. `arrange` may damage the install on disk or change the setup,
  // and `message` is a function because the expected text can contain the temporary path of that
  // row's own Install.
  struct Case {
    const char* name;
    std::function<void(Install&, LaunchSetup&)> arrange;
    std::function<std::string(const Install&)> message;
    // Shows how far the launch got: false means it had to stop before asking for the command.
    bool command_made;
  };
  const Case cases[] = {
      {"missing loader",
       [](Install& i, LaunchSetup&) { fs::remove(i.dir / "server" / "loader.js"); },
       [](const Install& i) { return "后端入口不存在: " + (i.dir / "server" / "loader.js").string(); }, false},
      {"data folder cannot be created",
       [](Install& i, LaunchSetup&) {
         fs::create_directories(i.data_root);
         // A plain file under the folder's name makes the creation fail with ENOTDIR. Unlike a
         // permission bit, this also works when the tests run as root.
         std::ofstream(i.data_root / "data") << "a file";
       },
       [](const Install&) { return std::string("创建数据目录失败: Not a directory (os error 20)"); }, false},
      {"workspace cannot be created",
       [](Install& i, LaunchSetup&) {
         fs::create_directories(i.data_root);
         std::ofstream(i.data_root / "workspace") << "a file";
       },
       [](const Install&) { return std::string("创建工作区失败: Not a directory (os error 20)"); }, false},
      {"command cannot be made",
       [](Install&, LaunchSetup& s) {
         s.make_command = [] { return fw::Result<fp::Command>(fw::err("no exe")); };
       },
       [](const Install&) { return std::string("sidecar 命令构造失败: no exe"); }, true},
      {"spawn fails",
       [](Install& i, LaunchSetup&) { fs::remove(i.dir / "ovserver"); },
       [](const Install&) { return std::string("sidecar 启动失败: No such file or directory (os error 2)"); }, true},
  };
  for (const auto& c : cases) {
    // A new install for each row, so the damage done by one does not reach the next.
    Install install;
    LaunchSetup setup = install.setup();
    bool made = false;
    c.arrange(install, setup);
    // Taken after `arrange`, so a command maker replaced by the row is wrapped too. The copy is
    // needed: a wrapper that called setup.make_command would call itself without end.
    auto make = setup.make_command;
    setup.make_command = [&made, make] {
      made = true;
      return make();
    };
    ov::console::Capture log;
    auto launch = launch_sidecar(setup);
    ASSERT_FALSE(launch) << c.name;
    EXPECT_EQ(launch.error(), c.message(install)) << c.name;
    EXPECT_EQ(made, c.command_made) << c.name;
  }
}

// Lists the live job guardians of this test process by reading /proc: processes named ovfw-job
// whose parent is this process. Zombies are left out, because a guardian that has ended but was
// not yet reaped no longer holds a job.
std::vector<pid_t> my_guardians() {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Process folders are the ones whose names are all digits; the other entries of /proc are
    // passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string all;
    if (!std::getline(stat, all)) continue;  // ended between the listing and the read
    // The name in parentheses may itself contain spaces or parentheses, so its end is the last
    // ')'. In "4242 (ovfw-job) S 17" that is position 14, and the state letter begins two further
    // on, at 16.
    auto open = all.find('('), close = all.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(all.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (all.substr(open + 1, close - open - 1) == "ovfw-job" && ppid == getpid() && state != 'Z')
      found.push_back(std::stoi(all.substr(0, open)));
  }
  return found;
}

TEST(Launch, KillOnCloseBindingLogsItsSteps) {
  // A process that is gone: the OpenProcess step fails with its id, no job is left.
  pid_t gone = fork();
  // _exit leaves the forked copy without running the test program's exit handlers or flushing its
  // copied output buffers.
  if (gone == 0) _exit(0);
  int status;
  // Reaping is what makes the id vanish; an unreaped zombie would still count as an existing
  // process.
  waitpid(gone, &status, 0);
  // A baseline rather than an expected zero, since earlier launches in this process may have left
  // guardians of their own.
  auto before = my_guardians();
  {
    ov::console::Capture log;
    bind_to_kill_on_close_job(static_cast<std::uint32_t>(gone));
    EXPECT_EQ(log.err(), "[proctree] OpenProcess(" + std::to_string(gone) + ") failed: No such process (os error 3)\n");
    EXPECT_EQ(log.out(), "");
  }
  EXPECT_EQ(my_guardians(), before);

  // A live child: bound, logged; the job outlives this call.
  pid_t child = fork();
  if (child == 0) {
    // Keeps the child alive until the SIGKILL at the end, so there is a running process to bind.
    pause();
    _exit(0);
  }
  {
    ov::console::Capture log;
    bind_to_kill_on_close_job(static_cast<std::uint32_t>(child));
    EXPECT_EQ(log.out(), "[proctree] sidecar pid=" + std::to_string(child) + " bound to kill-on-close job\n");
    EXPECT_EQ(log.err(), "");
  }
  // Counted after the call has returned: one more guardian shows that the job is still held.
  EXPECT_EQ(my_guardians().size(), before.size() + 1);
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

}  // namespace

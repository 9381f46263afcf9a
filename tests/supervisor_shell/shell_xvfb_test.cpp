// The real shell binary under Xvfb with a scripted back end placed beside it, the
// way an installation lays it out. Needs DISPLAY (ctest runs it under xvfb-run).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <memory>
#include <optional>
#include <ov/handshake_key.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fw/process/command.hpp"
#include "fw/testing.hpp"
#include "loopback.hpp"
#include "scripted_peer.hpp"

namespace fs = std::filesystem;
namespace fp = fw::process;
using namespace std::chrono_literals;

namespace {

using fw::testing::read_file;

std::string run_capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// True when the shell's 1440x900 "Orvane" window is mapped on this display.
bool main_window_mapped() {
  std::string tree = run_capture("xwininfo -root -tree 2>/dev/null");
  std::regex line(R"re((0x[0-9a-f]+) "Orvane": \([^)]*\)\s+1440x900)re");
  for (std::sregex_iterator it(tree.begin(), tree.end(), line), end; it != end; ++it) {
    if (run_capture("xwininfo -id " + (*it)[1].str() + " 2>/dev/null").find("IsViewable") != std::string::npos)
      return true;
  }
  return false;
}

using fw::testing::process_gone;

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds guard) {
  return fw::testing::wait_until(cond, guard, 25ms);
}

struct TempRoot : fw::testing::TempDir {
  TempRoot() : fw::testing::TempDir("ovshell") {}
};

// A temp installation (the shell binary, the launcher `ovserver`, server/loader.js)
// and a private home with its own runtime folder. Several runs may share one, as
// launches by the same user do. Removed with its contents even when setting a run up
// fails half-way.
struct Installation {
  TempRoot tmp;
  fs::path install, home, rt;
  explicit Installation(bool with_loader = true) {
    install = tmp.path / "install";
    home = tmp.path / "home";
    rt = tmp.path / "rt";
    fs::create_directories(install / "server");
    fs::create_directories(rt);
    fs::permissions(rt, fs::perms::owner_all);
    fs::copy_file(OV_SHELL_BINARY, install / "orvane");
    fs::copy_file(OV_JOB_HELPER, install / "ovfw-job");
    fs::copy_file(OV_LAUNCHER, install / "ovserver");
    if (with_loader) fs::copy_file(OV_FAKE_BACKEND, install / "server" / "loader.js");
  }
};

struct RunOptions {
  std::string mode = "ok";
  bool with_loader = true;
  std::string dialog_autoclose_ms = "300";
  std::shared_ptr<Installation> installation;  // null: a fresh one for this run
  std::string kill_after;                      // SIGKILL the shell as soon as its output holds this
  std::vector<std::pair<std::string, std::string>> env;  // more of the shell's environment
};

// A process's environment as it was started, "NAME=value" entries.
std::vector<std::string> environment_of(pid_t pid) {
  std::vector<std::string> entries;
  const std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
  for (std::size_t at = 0; at < env.size();) {
    const std::size_t end = env.find('\0', at);
    entries.push_back(env.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return entries;
}

// Every process of one run (the shell, its helpers, the back end) carries this mark in
// its environment, so a test can find whatever a run left behind.
std::vector<pid_t> processes_marked(const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid() || process_gone(pid)) continue;
    const auto env = environment_of(pid);
    if (std::find(env.begin(), env.end(), mark) != env.end()) found.push_back(pid);
  }
  return found;
}

class ShellRun {
 public:
  explicit ShellRun(const std::string& mode, bool with_loader = true)
      : ShellRun(RunOptions{mode, with_loader}) {}
  explicit ShellRun(RunOptions options) : options_(std::move(options)) {
    static int runs = 0;
    mark_ = "OVTEST_RUN=" + std::to_string(::getpid()) + "-" + std::to_string(++runs);
    inst_ = options_.installation ? options_.installation : std::make_shared<Installation>(options_.with_loader);
    io_ = inst_->tmp.path / ("io-" + std::to_string(runs));
    fs::create_directories(io_);

    auto cmd = fp::Command::program(inst_->install / "orvane");
    cmd.env("HOME", inst_->home.string())
        .env("XDG_DATA_HOME", (inst_->home / ".local" / "share").string())
        .env("XDG_CONFIG_HOME", (inst_->home / ".config").string())
        .env("XDG_RUNTIME_DIR", inst_->rt.string())
        .env("APPDATA", (inst_->tmp.path / "appdata").string())
        .env("OVFW_DIALOG_AUTOCLOSE_MS", options_.dialog_autoclose_ms)
        .env("OVTEST_MODE", options_.mode)
        .env("OVTEST_DIR", io_.string())
        .env("OVTEST_KEY", ov::build::kHandshakeKey)
        .env("OVTEST_RUN", mark_.substr(mark_.find('=') + 1));
    for (const auto& [name, value] : options_.env) cmd.env(name, value);
    auto spawned = std::move(cmd).spawn();
    if (!spawned) throw std::runtime_error(spawned.error());
    shell_.emplace(std::move(spawned->child));
    const pid_t shell_pid = static_cast<pid_t>(shell_->pid());
    pump_ = std::thread([this, shell_pid, events = std::move(spawned->events)]() mutable {
      bool killed = false;
      while (auto e = events.recv()) {
        std::lock_guard lock(m_);
        if (auto* p = std::get_if<fp::StdoutPiece>(&*e)) out_ += p->bytes;
        if (auto* p = std::get_if<fp::StderrPiece>(&*e)) err_ += p->bytes;
        if (auto* t = std::get_if<fp::Terminated>(&*e)) end_ = *t;
        if (!killed && !options_.kill_after.empty() && out_.find(options_.kill_after) != std::string::npos) {
          killed = true;
          ::kill(shell_pid, SIGKILL);
        }
      }
    });
  }
  ~ShellRun() {
    (void)shell_->kill();
    pump_.join();
    for (pid_t p : {backend_pid(), grandchild_pid(), escaped_pid()}) {
      if (p > 0) ::kill(p, SIGKILL);  // never leave strays, whatever the test saw
    }
  }

  std::optional<fp::Terminated> wait_exit(std::chrono::milliseconds guard) {
    wait_until([&] { return ended(); }, guard);
    std::lock_guard lock(m_);
    return end_;
  }
  bool ended() {
    std::lock_guard lock(m_);
    return end_.has_value();
  }
  std::string out() {
    std::lock_guard lock(m_);
    return out_;
  }
  std::string err() {
    std::lock_guard lock(m_);
    return err_;
  }
  pid_t shell_pid() const { return static_cast<pid_t>(shell_->pid()); }
  const std::string& mark() const { return mark_; }
  const fs::path& io() const { return io_; }
  const fs::path& install() const { return inst_->install; }
  std::string backend_json() const { return read_file(io_ / "backend.json"); }
  pid_t backend_pid() const { return json_int("pid"); }
  pid_t grandchild_pid() const { return json_int("grandchild"); }
  pid_t escaped_pid() const { return json_int("escaped"); }
  std::string requests() const { return read_file(io_ / "requests.jsonl"); }

 private:
  pid_t json_int(const std::string& key) const {
    std::smatch m;
    std::string json = backend_json();
    if (std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return std::stoi(m[1]);
    return 0;
  }
  RunOptions options_;
  std::string mark_;
  std::shared_ptr<Installation> inst_;
  fs::path io_;
  std::optional<fp::Child> shell_;
  std::thread pump_;
  std::mutex m_;
  std::string out_, err_;
  std::optional<fp::Terminated> end_;
};

// The back end's port is fixed; wait for it to be free (another run may be ending).
bool port_3100_free() {
  return wait_until([] { return !ov::sidecar::LoopbackConnection::connect(3100, std::chrono::steady_clock::now() + 5s).has_value(); }, 60s);
}

// The first line of every fatal dialog after the launch, as the "[fatal] " line carries
// it, followed by its cause.
std::string fatal_not_ready(const std::string& cause) {
  return "[fatal] 本地后端服务未在限定时间内就绪，请重启应用；如反复出现请联系技术支持。 原因：" + cause + "\n";
}

// A program that says yes to everything, cross-origin requests of the page included, so
// whatever the page would send it is sent.
ov::test::ScriptedPeer::Step yes_to_everything() {
  return {ov::test::ScriptedPeer::Kind::Reply,
          "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nAccess-Control-Allow-Headers: *\r\n"
          "Access-Control-Allow-Methods: *\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}"};
}

// Whether a request carries a token header (any spelling, any value) or one of the secrets.
bool carries_credentials(const std::string& request, const std::vector<std::string>& secrets) {
  std::string lower = request;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("\r\nx-ov-token:") != std::string::npos) return true;
  for (const auto& secret : secrets)
    if (!secret.empty() && request.find(secret) != std::string::npos) return true;
  return false;
}

// The token and media key the back end of a run was launched with, when one was.
std::vector<std::string> launch_secrets(const ShellRun& run) {
  std::vector<std::string> secrets;
  const std::string launch = run.backend_json();
  std::smatch m;
  for (const char* name : {"OV_LOCAL_TOKEN", "OV_MEDIA_KEY"}) {
    if (std::regex_search(launch, m, std::regex(std::string("\"") + name + "\":\"([0-9a-f-]+)\"")))
      secrets.push_back(m[1].str());
  }
  return secrets;
}

// Waits for a start that should fail to end. One that goes on instead (its window shown)
// is a failure too, and is then asked to end, so that what it sent meanwhile can still
// be looked at.
fp::Terminated end_of_a_failed_start(ShellRun& run) {
  if (auto end = run.wait_exit(90s)) return *end;
  ADD_FAILURE() << "the start did not fail\n" << run.out() << run.err();
  ::kill(run.shell_pid(), SIGTERM);
  auto end = run.wait_exit(60s);
  return end ? *end : fp::Terminated{};
}

std::string count_lines(const std::string& text, const std::string& needle, int* n) {
  *n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++*n;
  return text;
}

TEST(SupervisedShell, WindowOnlyAfterTheHandshakeThenOrderlyShutdown) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("ok");
  // Poll until the window is mapped; the back end accepts the handshake only after
  // a pause, so a window shown early would be caught here.
  bool accepted_before_mapped = true;
  ASSERT_TRUE(wait_until(
      [&] {
        if (!main_window_mapped()) return false;
        accepted_before_mapped = fs::exists(run.io() / "accepted");
        return true;
      },
      60s))
      << run.out() << run.err();
  EXPECT_TRUE(accepted_before_mapped);

  // What the back end was given.
  std::string launch = run.backend_json();
  EXPECT_NE(launch.find("\"cwd\":\"" + (run.install() / "server").string() + "\""), std::string::npos) << launch;
  EXPECT_NE(launch.find("\"argv\":[\"" + (run.install() / "server" / "loader.js").string() + "\"]"),
            std::string::npos)
      << launch;
  EXPECT_NE(launch.find("\"PORT\":\"3100\""), std::string::npos);
  std::smatch token;
  ASSERT_TRUE(std::regex_search(launch, token, std::regex("\"OV_LOCAL_TOKEN\":\"([0-9a-f-]{72})\""))) << launch;

  const pid_t backend = run.backend_pid(), grandchild = run.grandchild_pid();
  ASSERT_GT(backend, 0);
  ASSERT_EQ(::kill(run.shell_pid(), SIGTERM), 0);  // the session asks the application to end
  auto end = run.wait_exit(30s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->code, std::optional<int>(0));

  std::string requests = run.requests();
  EXPECT_NE(requests.find("\"url\":\"/api/internal/handshake\",\"token\":null,\"length\":\"79\""), std::string::npos)
      << requests;
  int shutdowns = 0;
  count_lines(requests, "\"url\":\"/api/tasks/shutdown\",\"token\":\"" + token[1].str() + "\"", &shutdowns);
  EXPECT_EQ(shutdowns, 1) << requests;
  EXPECT_NE(run.out().find("[proctree] sidecar pid=" + std::to_string(backend) + " bound to kill-on-close job\n"),
            std::string::npos)
      << run.out();
  EXPECT_NE(run.out().find("[sidecar] [fake] listening\n"), std::string::npos) << run.out();
  EXPECT_NE(run.out().find("[sidecar] graceful shutdown done\n"), std::string::npos) << run.out();
  // Everything the back end started ends with it, also what left for a session of its own.
  const pid_t escaped = run.escaped_pid();
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(wait_until([&] { return process_gone(backend) && process_gone(grandchild); }, 5s));
  EXPECT_TRUE(wait_until([&] { return process_gone(escaped); }, 10s)) << "escaped pid " << escaped << " survived";
}

TEST(SupervisedShell, RejectedHandshakeIsFatalAndTheBackEndIsStopped) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("reject");
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1));
  EXPECT_NE(run.err().find("[sidecar] boot handshake rejected\n"), std::string::npos) << run.err();
  EXPECT_NE(run.err().find(fatal_not_ready("启动握手被拒绝")), std::string::npos) << run.err();
  EXPECT_FALSE(main_window_mapped());

  std::string requests = run.requests();
  int handshakes = 0, shutdowns = 0;
  count_lines(requests, "\"url\":\"/api/internal/handshake\"", &handshakes);
  count_lines(requests, "\"url\":\"/api/tasks/shutdown\",\"token\":\"", &shutdowns);
  EXPECT_EQ(handshakes, 10);
  EXPECT_EQ(shutdowns, 1) << requests;
  EXPECT_TRUE(wait_until([&] { return process_gone(run.backend_pid()) && process_gone(run.grandchild_pid()); }, 5s));
}

TEST(SupervisedShell, MissingLoaderIsFatalWithoutAnyBackEnd) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("ok", /*with_loader=*/false);
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1));
  EXPECT_NE(run.err().find("[fatal] 本地后端服务启动失败：后端入口不存在: " +
                           (run.install() / "server" / "loader.js").string() + "\n"),
            std::string::npos)
      << run.err();
  EXPECT_EQ(run.out().find("graceful shutdown"), std::string::npos) << run.out();
  EXPECT_EQ(run.out().find("backend unreachable"), std::string::npos) << run.out();
}

TEST(SupervisedShell, KilledShellTakesTheBackEndAndItsChildAlong) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("ok");
  ASSERT_TRUE(wait_until([&] { return run.backend_pid() > 0 && fs::exists(run.io() / "accepted"); }, 60s))
      << run.out() << run.err();
  const pid_t backend = run.backend_pid(), grandchild = run.grandchild_pid(), escaped = run.escaped_pid();
  ASSERT_FALSE(process_gone(backend));
  ASSERT_FALSE(process_gone(grandchild));
  ASSERT_FALSE(process_gone(escaped));

  auto killed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(run.shell_pid(), SIGKILL), 0);
  bool gone = wait_until(
      [&] { return process_gone(backend) && process_gone(grandchild) && process_gone(escaped); }, 5s);
  EXPECT_TRUE(gone);
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 1s);
  auto end = run.wait_exit(10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal, std::optional<int>(SIGKILL));
}

// The back end trickles its shutdown reply, a byte a second, without end: the window
// goes away at once, and the exit still ends within its bound and takes the back end.
TEST(SupervisedShell, ExitHidesTheWindowAtOnceAndIsBoundedAgainstATricklingBackEnd) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("trickle-shutdown");
  ASSERT_TRUE(wait_until([&] { return main_window_mapped(); }, 60s)) << run.out() << run.err();
  const pid_t backend = run.backend_pid();
  ASSERT_GT(backend, 0);

  ASSERT_EQ(::kill(run.shell_pid(), SIGTERM), 0);
  ASSERT_TRUE(wait_until([&] { return !main_window_mapped() || run.ended(); }, 30s));
  EXPECT_FALSE(run.ended()) << "the window stayed until the process ended";
  EXPECT_FALSE(main_window_mapped());
  // The exchange's bound is 10 s; this guard only tells "bounded" from "held".
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << "the exit is still waiting for the back end\n" << run.out();
  EXPECT_EQ(end->code, std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return process_gone(backend); }, 5s));
}

// Our back end ends at once (code 3): the start fails as soon as that is known, not
// after the whole readiness deadline.
TEST(SupervisedShell, ABackEndThatDiedFailsTheStartAtOnce) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("die");
  // The deadline is 90 s; this guard only tells "at once" from "waited it out".
  auto end = run.wait_exit(45s);
  ASSERT_TRUE(end) << "still waiting for a back end that has ended\n" << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1));
  EXPECT_NE(run.err().find("[sidecar] backend exited before it was ready\n"), std::string::npos) << run.err();
  // The cause names the exit code and the back end's last words.
  EXPECT_NE(run.err().find(fatal_not_ready("后端进程在就绪前已退出（退出码 3）：[fake] cannot listen on 127.0.0.1:3100")),
            std::string::npos)
      << run.err();
  EXPECT_NE(run.out().find("[sidecar] terminated code=Some(3)\n"), std::string::npos) << run.out();
  EXPECT_FALSE(main_window_mapped());
}

// Another program already answers 200 to everything on the port: the start fails
// before the launch, naming that cause, and nothing of ours ever reaches that program.
TEST(SupervisedShell, APortTakenBeforeTheLaunchIsFatalAndNothingIsLaunched) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ov::test::ScriptedPeer stranger({yes_to_everything()}, 3100);
  ShellRun run("ok");
  auto end = end_of_a_failed_start(run);
  EXPECT_EQ(end.code, std::optional<int>(1));
  EXPECT_NE(run.err().find(fatal_not_ready("端口 3100 已被其他程序占用")), std::string::npos) << run.err();
  EXPECT_EQ(run.out().find("[sidecar] loader = "), std::string::npos) << "launched anyway\n" << run.out();
  EXPECT_EQ(run.backend_pid(), 0);
  EXPECT_FALSE(main_window_mapped());
  for (const auto& request : stranger.requests()) {
    EXPECT_FALSE(carries_credentials(request, launch_secrets(run))) << request;
    EXPECT_EQ(request.find("/api/tasks/shutdown"), std::string::npos) << request;
  }
}

// A program takes the port just as our back end starts (here: after it was spawned, and
// before it could bind), and answers 200 to everything. It answers the probe and the
// handshake, but it is not our back end: the start fails naming that cause, and neither
// the page nor the exit ever hands it the token or the media key.
TEST(SupervisedShell, AStrangerThatTakesThePortAsTheBackEndStartsGetsNoCredential) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("no-listen");
  ASSERT_TRUE(wait_until([&] { return run.backend_pid() > 0; }, 60s)) << run.out() << run.err();
  ov::test::ScriptedPeer stranger({yes_to_everything()}, 3100);
  auto end = end_of_a_failed_start(run);
  EXPECT_EQ(end.code, std::optional<int>(1));
  EXPECT_NE(run.err().find(fatal_not_ready("监听端口 3100 的不是本应用启动的后端")), std::string::npos) << run.err();
  EXPECT_NE(run.out().find("[sidecar] the port is held by another program, skip graceful shutdown\n"),
            std::string::npos)
      << run.out();
  EXPECT_FALSE(main_window_mapped());

  const auto secrets = launch_secrets(run);
  ASSERT_EQ(secrets.size(), 2u) << run.backend_json();
  const auto requests = stranger.requests();
  // It did stand in for the back end: it was probed and handshaken.
  int handshakes = 0;
  for (const auto& request : requests) handshakes += request.rfind("POST /api/internal/handshake ", 0) == 0;
  EXPECT_GE(handshakes, 1);
  for (const auto& request : requests) {
    EXPECT_FALSE(carries_credentials(request, secrets)) << request;
    EXPECT_EQ(request.find("/api/tasks/shutdown"), std::string::npos) << request;
  }
  EXPECT_TRUE(wait_until([&] { return process_gone(run.backend_pid()); }, 10s));
}

// The web engine cannot be loaded: the user is told which, and the start ends with 1
// (the toolkit is there to show it), taking the back end along.
TEST(SupervisedShell, AMissingWebEngineIsFatalAndNamed) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  RunOptions options;
  options.mode = "fast";
  options.env = {{"OVFW_WEB_ENGINE_LIBRARY", "libovtest-missing-engine.so.0"}};
  ShellRun run(options);
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1)) << run.err();
  EXPECT_NE(run.err().find("[fatal] 无法加载网页引擎 WebKitGTK（libwebkit2gtk-4.1.so.0）：libovtest-missing-engine.so.0: "
                           "cannot open shared object file"),
            std::string::npos)
      << run.err();
  EXPECT_FALSE(main_window_mapped());
  EXPECT_EQ(run.err().find("[fatal] ", run.err().find("[fatal] ") + 1), std::string::npos) << "two fatal dialogs\n"
                                                                                           << run.err();
  if (const pid_t backend = run.backend_pid(); backend > 0)
    EXPECT_TRUE(wait_until([&] { return process_gone(backend); }, 10s));
}

// A failed start ends with 1 also when the session asks the application to end while
// the fatal dialog is still up.
TEST(SupervisedShell, ATerminateRequestDuringTheFatalDialogStillEndsWithOne) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  RunOptions options;
  options.mode = "reject";
  options.dialog_autoclose_ms = "600000";  // the dialog stays up
  ShellRun run(options);
  ASSERT_TRUE(wait_until([&] { return run.err().find("[fatal] ") != std::string::npos; }, 60s)) << run.err();
  ASSERT_FALSE(run.ended());
  ASSERT_EQ(::kill(run.shell_pid(), SIGTERM), 0);
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1));
}

// The shell is killed at the moment it spawns the back end, again and again: nothing of
// any of those runs may stay behind, and the next launch still opens its window.
TEST(SupervisedShell, KilledWhileSpawningTheBackEndLeavesNothingBehind) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  auto installation = std::make_shared<Installation>();
  for (int round = 0; round < 12; ++round) {
    RunOptions options;
    options.mode = "fast";
    options.installation = installation;
    options.kill_after = "[sidecar] loader = ";
    ShellRun run(options);
    auto end = run.wait_exit(60s);
    ASSERT_TRUE(end) << "round " << round << ": never reached the launch\n" << run.out() << run.err();
    ASSERT_EQ(end->signal, std::optional<int>(SIGKILL)) << "round " << round << "\n" << run.out() << run.err();
    const bool clean = wait_until([&] { return processes_marked(run.mark()).empty(); }, 30s);
    std::string left;
    for (pid_t p : processes_marked(run.mark())) {
      left += std::to_string(p) + " " + read_file("/proc/" + std::to_string(p) + "/comm");
      ::kill(p, SIGKILL);
    }
    ASSERT_TRUE(clean) << "round " << round << " left: " << left;
    ASSERT_TRUE(port_3100_free());
  }
  RunOptions options;
  options.mode = "fast";
  options.installation = installation;
  ShellRun next(options);
  EXPECT_TRUE(wait_until([&] { return main_window_mapped(); }, 90s)) << next.out() << next.err();
}

// A running instance that holds the lock but never answers, its socket's queue full:
// a new launch neither hangs in connecting nor gives up; it starts.
TEST(SupervisedShell, ALaunchBesideAStuckInstanceStillStarts) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  auto installation = std::make_shared<Installation>();
  const fs::path lock_path = installation->rt / "com.brenvik.orvane.lock";
  const fs::path sock_path = installation->rt / "com.brenvik.orvane.sock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listen_fd, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;  // the queue is full: a blocking connect would now wait forever
    }
    queued.push_back(fd);
  }

  RunOptions options;
  options.mode = "fast";
  options.installation = installation;
  ShellRun run(options);
  EXPECT_TRUE(wait_until([&] { return main_window_mapped() || run.ended(); }, 90s));
  EXPECT_TRUE(main_window_mapped()) << run.out() << run.err();
  EXPECT_FALSE(run.ended()) << run.out() << run.err();
  for (int fd : queued) ::close(fd);
  ::close(listen_fd);
  ::close(lock_fd);
}

}  // namespace

// Node's settings in the user's environment stay with the user: asked for the inspector
// through NODE_OPTIONS, the back end starts without it, and no debugger port opens
// beside the process that holds the per-launch secrets.
TEST(SupervisedShell, TheBackEndGetsNoneOfTheUsersNodeSettings) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  RunOptions options;
  options.mode = "fast";
  options.env = {{"NODE_OPTIONS", "--inspect=127.0.0.1:9229"}, {"NODE_PATH", "/elsewhere"}};
  ShellRun run(options);
  // The inspector opens before the back end's own code runs, so by its answer it would be up.
  ASSERT_TRUE(wait_until([&] { return fs::exists(run.io() / "accepted"); }, 60s)) << run.out() << run.err();
  const std::string launch = run.backend_json();
  EXPECT_NE(launch.find("\"nodeEnv\":{}"), std::string::npos) << launch;
  EXPECT_FALSE(ov::sidecar::LoopbackConnection::connect(9229, std::chrono::steady_clock::now() + 5s).has_value())
      << "a debugger port is open\n" << run.err();
}

// The web process shows video after video, each player's pipeline on threads of its own; with
// an allocator arena for every new thread, what those threads free stays behind and the process
// grows with use. The engine's processes start with two arenas; a choice of the user's stays.
TEST(SupervisedShell, TheWebProcessStartsWithTwoAllocatorArenas) {
  const struct {
    std::optional<std::string> users;
    std::string expected;
  } cases[] = {{std::nullopt, "MALLOC_ARENA_MAX=2"}, {"8", "MALLOC_ARENA_MAX=8"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.users.value_or("(not set)"));
    ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
    RunOptions options;
    options.mode = "fast";
    if (c.users) options.env = {{"MALLOC_ARENA_MAX", *c.users}};
    ShellRun run(options);
    pid_t web = 0;
    ASSERT_TRUE(wait_until(
        [&] {
          for (pid_t p : processes_marked(run.mark())) {
            if (read_file("/proc/" + std::to_string(p) + "/comm") == "WebKitWebProces\n") web = p;
          }
          return web != 0;
        },
        60s))
        << run.out() << run.err();
    const auto env = environment_of(web);
    const auto arenas = std::find_if(env.begin(), env.end(), [](const std::string& e) { return e.starts_with("MALLOC_ARENA_MAX="); });
    ASSERT_NE(arenas, env.end()) << "the web process has no arena setting";
    EXPECT_EQ(*arenas, c.expected);
  }
}

// The real shell binary under Xvfb with a scripted back end placed beside it, the
// way an installation lays it out. Needs DISPLAY (ctest runs it under xvfb-run).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <ov/handshake_key.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "fw/process/command.hpp"
#include "loopback.hpp"
#include "scripted_peer.hpp"

namespace fs = std::filesystem;
namespace fp = fw::process;
using namespace std::chrono_literals;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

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

bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds guard) {
  auto deadline = std::chrono::steady_clock::now() + guard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return cond();
}

// A temp installation (the shell binary, the launcher `ovserver`, server/loader.js)
// and a private home; the shell runs from there with its output collected.
// Removed with its contents even when setting a run up fails half-way.
struct TempRoot {
  fs::path path;
  TempRoot() {
    char tmpl[] = "/tmp/ovshell-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempRoot() { fs::remove_all(path); }
};

class ShellRun {
 public:
  explicit ShellRun(const std::string& mode, bool with_loader = true) {
    const fs::path& root = tmp_.path;
    install_ = root / "install";
    io_ = root / "io";
    fs::create_directories(install_ / "server");
    fs::create_directories(io_);
    fs::create_directories(root / "rt");
    fs::permissions(root / "rt", fs::perms::owner_all);
    fs::copy_file(OV_SHELL_BINARY, install_ / "orvane");
    fs::copy_file(OV_JOB_HELPER, install_ / "ovfw-job");
    fs::copy_file(OV_LAUNCHER, install_ / "ovserver");
    if (with_loader) fs::copy_file(OV_FAKE_BACKEND, install_ / "server" / "loader.js");

    auto cmd = fp::Command::program(install_ / "orvane");
    cmd.env("HOME", (root / "home").string())
        .env("XDG_DATA_HOME", (root / "home" / ".local" / "share").string())
        .env("XDG_CONFIG_HOME", (root / "home" / ".config").string())
        .env("XDG_RUNTIME_DIR", (root / "rt").string())
        .env("APPDATA", (root / "appdata").string())
        .env("OVFW_DIALOG_AUTOCLOSE_MS", "300")
        .env("OVTEST_MODE", mode)
        .env("OVTEST_DIR", io_.string())
        .env("OVTEST_KEY", ov::build::kHandshakeKey);
    auto spawned = std::move(cmd).spawn();
    if (!spawned) throw std::runtime_error(spawned.error());
    shell_.emplace(std::move(spawned->child));
    pump_ = std::thread([this, events = std::move(spawned->events)]() mutable {
      while (auto e = events.recv()) {
        std::lock_guard lock(m_);
        if (auto* p = std::get_if<fp::StdoutPiece>(&*e)) out_ += p->bytes;
        if (auto* p = std::get_if<fp::StderrPiece>(&*e)) err_ += p->bytes;
        if (auto* t = std::get_if<fp::Terminated>(&*e)) end_ = *t;
      }
    });
  }
  ~ShellRun() {
    (void)shell_->kill();
    pump_.join();
    for (pid_t p : {backend_pid(), grandchild_pid()}) {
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
  const fs::path& io() const { return io_; }
  const fs::path& install() const { return install_; }
  std::string backend_json() const { return read_file(io_ / "backend.json"); }
  pid_t backend_pid() const { return json_int("pid"); }
  pid_t grandchild_pid() const { return json_int("grandchild"); }
  std::string requests() const { return read_file(io_ / "requests.jsonl"); }

 private:
  pid_t json_int(const std::string& key) const {
    std::smatch m;
    std::string json = backend_json();
    if (std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return std::stoi(m[1]);
    return 0;
  }
  TempRoot tmp_;
  fs::path install_, io_;
  std::optional<fp::Child> shell_;
  std::thread pump_;
  std::mutex m_;
  std::string out_, err_;
  std::optional<fp::Terminated> end_;
};

// The back end's port is fixed; wait for it to be free (another run may be ending).
bool port_3100_free() {
  return wait_until([] { return !ov::sidecar::LoopbackConnection::connect(3100).has_value(); }, 60s);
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
  EXPECT_TRUE(wait_until([&] { return process_gone(backend) && process_gone(grandchild); }, 5s));
}

TEST(SupervisedShell, RejectedHandshakeIsFatalAndTheBackEndIsStopped) {
  ASSERT_TRUE(port_3100_free()) << "port 3100 is taken by another process";
  ShellRun run("reject");
  auto end = run.wait_exit(60s);
  ASSERT_TRUE(end) << run.out() << run.err();
  EXPECT_EQ(end->code, std::optional<int>(1));
  EXPECT_NE(run.err().find("[sidecar] boot handshake rejected\n"), std::string::npos) << run.err();
  EXPECT_NE(run.err().find("[fatal] 本地后端服务未在限定时间内就绪，请重启应用；如反复出现请联系技术支持。\n"),
            std::string::npos)
      << run.err();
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
  const pid_t backend = run.backend_pid(), grandchild = run.grandchild_pid();
  ASSERT_FALSE(process_gone(backend));
  ASSERT_FALSE(process_gone(grandchild));

  auto killed_at = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(run.shell_pid(), SIGKILL), 0);
  bool gone = wait_until([&] { return process_gone(backend) && process_gone(grandchild); }, 5s);
  EXPECT_TRUE(gone);
  EXPECT_LT(std::chrono::steady_clock::now() - killed_at, 1s);
  auto end = run.wait_exit(10s);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->signal, std::optional<int>(SIGKILL));
}

}  // namespace

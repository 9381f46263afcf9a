// The boot sequence's order and its failure road, with every step scripted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fw/process/command.hpp"
#include "lib/start_failure.hpp"
#include "lib/startup.hpp"

namespace {

using fw::process::PortHolder;
using ov::sidecar::Readiness;

// The answers one run gets from its steps. The defaults follow the road to success, so a case
// changes just the field that goes wrong.
struct Script {
  fw::Result<std::filesystem::path> install = std::filesystem::path("/opt/orvane");
  fw::Result<bool> port_taken = false;
  bool launch_ok = true;
  Readiness ready = Readiness::Ready;
  fw::Result<PortHolder> holder = PortHolder::Job;
};

// What one run did. Fatal texts are kept apart from the calls, so each list can be compared whole.
struct Recorded {
  std::vector<std::string> calls;
  std::vector<std::string> fatal;
};

// Wires each step to a lambda that records its call and gives the scripted answer. The lambdas
// hold r, s and launched_pid by reference, so they are good only while this function runs.
Recorded run(const Script& s) {
  Recorded r;
  // Set when the child has been spawned and read again in port_holder, to tell whether the
  // sequence asks about that very process.
  std::uint32_t launched_pid = 0;
  ov::StartupSteps steps;
  steps.migrate = [&] { r.calls.push_back("migrate"); };
  steps.install_dir = [&] {
    r.calls.push_back("install_dir");
    return s.install;
  };
  steps.port_taken = [&] {
    r.calls.push_back("port_taken");
    return s.port_taken;
  };
  steps.start_sidecar = [&]() -> fw::Result<ov::sidecar::SidecarLaunch> {
    r.calls.push_back("start_sidecar");
    // Refuses before anything is spawned, so this road has no child to end.
    if (!s.launch_ok) return fw::err("后端入口不存在: /opt/orvane/server/loader.js");
    // A back end that ends with code 3 and said why on its way out.
    auto cmd = fw::process::Command::program("/bin/sh");
    cmd.arg("-c").arg("exit 3");
    auto spawned = std::move(cmd).spawn();
    // Waits until the shell has ended, so the exit code 3 is there to be found and the "ended
    // first" case does not race a live process.
    EXPECT_TRUE(spawned->child.exit_watch().wait(std::chrono::seconds(30)));
    // Must come before the child is moved into the launch below.
    launched_pid = spawned->child.pid();
    ov::sidecar::SidecarLaunch launch{std::move(spawned->child), "CHALLENGE", "TOKEN", "MEDIA"};
    // The shell prints nothing itself, so its output is put in by hand. The blank second line must
    // not hide the first: the expected cause quotes "cannot listen".
    launch.output->note("[ovserver] fatal: cannot listen\n");
    launch.output->note("\n");
    launch.output->stopped();
    return launch;
  };
  steps.store_child = [&](fw::process::Child c) {
    r.calls.push_back("store_child");
    (void)c.kill();
  };
  // Token and key both go into the text in order, so swapping them would give "store_creds MEDIA
  // TOKEN" and fail.
  steps.store_creds = [&](ov::LocalCreds c) { r.calls.push_back("store_creds " + c.token + " " + c.media_key); };
  // The exit watch is left unused, as the script decides the outcome; the challenge is recorded to
  // show that it came from the launch.
  steps.wait_ready = [&](std::string challenge, fw::process::ExitWatch) {
    r.calls.push_back("wait_ready " + challenge);
    return s.ready;
  };
  // Records the outcome of a comparison, not the pid itself, which changes from run to run and
  // could not stand in a fixed list.
  steps.port_holder = [&](std::uint32_t pid) {
    r.calls.push_back(pid == launched_pid ? "port_holder of the back end" : "port_holder of another process");
    return s.holder;
  };
  steps.release_creds = [&] { r.calls.push_back("release_creds"); };
  steps.show_window = [&] { r.calls.push_back("show_window"); };
  steps.fatal = [&](std::string_view m) { r.fatal.emplace_back(m); };
  ov::run_startup_steps(steps);
  return r;
}

// Compares complete lists, so a step too many fails a case just as a missing one does.
TEST(StartupSequence, OrderOnSuccessAndEveryFailureRoad) {
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> calls;
    std::vector<std::string> fatal;
  };
  // The steps shared by every case that gets as far as waiting for readiness. The child is stored
  // before the wait, so it is already in the application's hands if the wait fails.
  const std::vector<std::string> launched = {"migrate",     "install_dir",  "port_taken",
                                             "start_sidecar", "store_child", "store_creds TOKEN MEDIA",
                                             "wait_ready CHALLENGE"};
  // Takes v by value, so launched itself stays unchanged for the next case.
  auto with = [&](std::vector<std::string> v, std::vector<std::string> more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  const std::string not_ready = std::string(ov::kNotReadyText) + "\n原因：";
  // Edits a fresh Script and returns it, so that each case can be written inside the table's
  // initializer.
  auto script = [](auto edit) {
    Script s;
    edit(s);
    return s;
  };
  // The same kind of error weighs differently by its place: if port_taken cannot tell, the launch
  // goes on because port_holder asks again later; if port_holder cannot tell, the start fails,
  // since no check follows it.
  const Case cases[] = {
      {"ready and ours: credentials for the page, then the window",
       {},
       with(launched, {"port_holder of the back end", "release_creds", "show_window"}),
       {}},
      {"install folder unknown",
       script([](Script& s) { s.install = fw::err("no exe"); }),
       {"migrate", "install_dir"},
       {"无法定位应用安装目录，请重启应用；如反复出现请重新安装。（no exe）"}},
      {"port taken before the launch: nothing launched",
       script([](Script& s) { s.port_taken = true; }),
       {"migrate", "install_dir", "port_taken"},
       {not_ready + "端口 3100 已被其他程序占用"}},
      {"port tables unreadable before the launch: the check after readiness decides",
       script([](Script& s) { s.port_taken = fw::err("no /proc"); }),
       with(launched, {"port_holder of the back end", "release_creds", "show_window"}),
       {}},
      {"launch fails: nothing stored",
       script([](Script& s) { s.launch_ok = false; }),
       {"migrate", "install_dir", "port_taken", "start_sidecar"},
       {"本地后端服务启动失败：后端入口不存在: /opt/orvane/server/loader.js"}},
      {"no answer in time",
       script([](Script& s) { s.ready = Readiness::NoAnswer; }),
       launched,
       {not_ready + "后端 90 秒内没有应答"}},
      {"handshake refused",
       script([](Script& s) { s.ready = Readiness::HandshakeRejected; }),
       launched,
       {not_ready + "启动握手被拒绝"}},
      {"ended first: its code and last line",
       script([](Script& s) { s.ready = Readiness::Ended; }),
       launched,
       {not_ready + "后端进程在就绪前已退出（退出码 3）：[ovserver] fatal: cannot listen"}},
      {"ready, but another program holds the port: no credentials, never shown",
       script([](Script& s) { s.holder = PortHolder::Other; }),
       with(launched, {"port_holder of the back end"}),
       {not_ready + "监听端口 3100 的不是本应用启动的后端"}},
      {"ready, but the port's holder cannot be told",
       script([](Script& s) { s.holder = fw::err("no /proc"); }),
       with(launched, {"port_holder of the back end"}),
       {not_ready + "无法确认监听端口 3100 的程序：no /proc"}},
  };
  for (const auto& c : cases) {
    Recorded r = run(c.script);
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_EQ(r.fatal, c.fatal) << c.name;
  }
}

TEST(StartupSequence, CauseLinesOfABackEndThatEnded) {
  const std::string disk_full = "磁盘空间不足，无法启动：请清理数据所在磁盘的空间后重启应用";
  struct Case {
    // A code, a signal or neither; with both empty the cause must say that the exit code is
    // unknown.
    std::optional<int> code, signal;
    const char* last_line;
    std::string cause;
  };
  // An empty last line leaves out the colon and quote. For a full disk or used-up quota the fixed
  // text replaces both code and line. XENOSPC_TEST contains ENOSPC inside a longer word, so a
  // plain substring search would wrongly report a full disk.
  const Case cases[] = {
      {3, std::nullopt, "", "后端进程在就绪前已退出（退出码 3）"},
      {std::nullopt, 9, "killed", "后端进程在就绪前已退出（被信号 9 终止）：killed"},
      {std::nullopt, std::nullopt, "", "后端进程在就绪前已退出（退出码未知）"},
      // A full disk where the data lies is told in the app's words, by the system's code.
      {1, std::nullopt, "[ovserver] fatal: cannot start: ENOSPC: database or disk is full", disk_full},
      {1, std::nullopt, "[ovserver] fatal: cannot start: ENOSPC: disk I/O error", disk_full},
      {1, std::nullopt, "Error: ENOSPC: no space left on device, write", disk_full},
      {1, std::nullopt, "[ovserver] fatal: cannot start: EDQUOT: disk quota exceeded, mkdir '/d'", disk_full},
      // Only the code as a word of its own.
      {1, std::nullopt, "[ovserver] fatal: cannot start: XENOSPC_TEST", "后端进程在就绪前已退出（退出码 1）：[ovserver] fatal: cannot start: XENOSPC_TEST"},
      {1, std::nullopt, "[ovserver] fatal: cannot start: disk I/O error", "后端进程在就绪前已退出（退出码 1）：[ovserver] fatal: cannot start: disk I/O error"},
  };
  for (const auto& c : cases) EXPECT_EQ(ov::backend_ended_cause(c.code, c.signal, c.last_line), c.cause) << c.last_line;
}

}  // namespace

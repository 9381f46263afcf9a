// The boot sequence's order and its failure road, with every step scripted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fw/process/command.hpp"
#include "lib/startup.hpp"

namespace {

struct Script {
  fw::Result<std::filesystem::path> install = std::filesystem::path("/opt/orvane");
  bool launch_ok = true;
  bool ready = true;
};

struct Recorded {
  std::vector<std::string> calls;
  std::vector<std::string> fatal;
};

Recorded run(const Script& s) {
  Recorded r;
  ov::StartupSteps steps;
  steps.migrate = [&] { r.calls.push_back("migrate"); };
  steps.install_dir = [&] {
    r.calls.push_back("install_dir");
    return s.install;
  };
  steps.start_sidecar = [&]() -> fw::Result<ov::sidecar::SidecarLaunch> {
    r.calls.push_back("start_sidecar");
    if (!s.launch_ok) return fw::err("后端入口不存在: /opt/orvane/server/loader.js");
    auto cmd = fw::process::Command::program("/bin/true");
    auto spawned = std::move(cmd).spawn();
    return ov::sidecar::SidecarLaunch{std::move(spawned->child), "CHALLENGE", "TOKEN", "MEDIA"};
  };
  steps.store_child = [&](fw::process::Child c) {
    r.calls.push_back("store_child");
    (void)c.kill();
  };
  steps.store_creds = [&](ov::LocalCreds c) { r.calls.push_back("store_creds " + c.token + " " + c.media_key); };
  steps.wait_ready = [&](std::string challenge, fw::process::ExitWatch) {
    r.calls.push_back("wait_ready " + challenge);
    return s.ready;
  };
  steps.show_window = [&] { r.calls.push_back("show_window"); };
  steps.fatal = [&](std::string_view m) { r.fatal.emplace_back(m); };
  ov::run_startup_steps(steps);
  return r;
}

TEST(StartupSequence, OrderOnSuccessAndEveryFailureRoad) {
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> calls;
    std::vector<std::string> fatal;
  };
  const std::vector<std::string> launched = {"migrate", "install_dir", "start_sidecar", "store_child",
                                             "store_creds TOKEN MEDIA", "wait_ready CHALLENGE"};
  auto with = [&](std::vector<std::string> v, const char* last) {
    if (last) v.push_back(last);
    return v;
  };
  const Case cases[] = {
      {"ready: the window is shown last", {}, with(launched, "show_window"), {}},
      {"install folder unknown",
       {fw::Result<std::filesystem::path>(fw::err("no exe")), true, true},
       {"migrate", "install_dir"},
       {"无法定位应用安装目录，请重启应用；如反复出现请重新安装。（no exe）"}},
      {"launch fails: nothing stored",
       {std::filesystem::path("/x"), false, true},
       {"migrate", "install_dir", "start_sidecar"},
       {"本地后端服务启动失败：后端入口不存在: /opt/orvane/server/loader.js"}},
      {"not ready: never shown, child and credentials already stored",
       {std::filesystem::path("/x"), true, false},
       launched,
       {"本地后端服务未在限定时间内就绪，请重启应用；如反复出现请联系技术支持。"}},
  };
  for (const auto& c : cases) {
    Recorded r = run(c.script);
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_EQ(r.fatal, c.fatal) << c.name;
  }
}

}  // namespace

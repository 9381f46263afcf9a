// The real shell and a probe application on the framework, under a private Xvfb.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "loopback_peer.hpp"

namespace {

using namespace ovtest;

std::map<std::string, std::string> private_env(const Xvfb& x, const fs::path& home) {
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  return {{"DISPLAY", x.display()},
          {"HOME", home.string()},
          {"XDG_RUNTIME_DIR", (home / "run").string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_CACHE_HOME", (home / "cache").string()},
          {"APPDATA", ""},
          {"WAYLAND_DISPLAY", ""},
          {"OVFW_DIALOG_AUTOCLOSE_MS", "500"}};
}

TEST(ShellUnderXvfb, ASecondLaunchExitsZeroAndLeavesOneWindow) {
  TempDir tmp;
  Xvfb x(tmp.path());
  ASSERT_FALSE(x.display().empty()) << read_text(tmp.path() / "xvfb.log");
  auto env = private_env(x, tmp.path());

  Process first({OV_SHELL_BINARY}, env, tmp.path() / "first.log");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(eventually([&] { return x.viewable_windows_titled("Orvane") == 1; }, 90s))
      << "the window never appeared\n" << read_text(tmp.path() / "first.log");

  Process second({OV_SHELL_BINARY, "--second", "launch"}, env, tmp.path() / "second.log");
  EXPECT_EQ(second.wait(30s), std::optional<int>(0))
      << read_text(tmp.path() / "second.log") << "\n--- first instance:\n" << read_text(tmp.path() / "first.log");
  EXPECT_EQ(x.windows_titled("Orvane").size(), 1u);
  EXPECT_EQ(x.viewable_windows_titled("Orvane"), 1);
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance ended";

  // Kept for a look at what the window shows.
  x.screenshot(fs::path(OV_ARTIFACT_DIR) / "shell_window.png");

  // Ending the session asks the application to exit; it ends in order with code 0.
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(60s), std::optional<int>(0)) << read_text(tmp.path() / "first.log");
}

TEST(BridgeProbe, ThePageReachesTheShellOnlyThroughTheBridgeRules) {
  TempDir tmp;
  Xvfb x(tmp.path());
  ASSERT_FALSE(x.display().empty());
  LoopbackPeer peer;
  auto env = private_env(x, tmp.path());
  env["OVPROBE_PEER_PORT"] = std::to_string(peer.port());
  Process probe({OV_PROBE_BINARY}, env, tmp.path() / "probe.log");
  auto code = probe.wait(90s);
  std::string log = read_text(tmp.path() / "probe.log");
  ASSERT_EQ(code, std::optional<int>(0)) << log;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("\\[probe\\] report (\\{.*\\})"))) << log;
  const std::string report = m[1];
  const char* expected[] = {
      R"("bridge":"object")",
      R"("frozen":true)",
      R"("replaceable":false)",
      R"("echo":{"ok":{"a":1,"s":"文字"}})",
      R"("noArgs":{"ok":{}})",
      R"("unknown":{"err":"Command nope not found"})",
      R"("refused":{"err":"Command plugin:demo|forbidden not allowed by ACL"})",
      R"("stream":{"ok":"streamed"})",
      R"("messages":[{"n":1},{"n":2},{"n":3}])",
      R"("dialog":{"ok":"closed"})",
      R"("missing":404)",
      R"("moduleLoaded":true)",
      R"("links":{"blank":true,"ctrl":true,"shift":true,"plain":false})",
      R"("loopbackFetch":"pong")",
      R"("websocket":"open")",
  };
  for (const char* part : expected) EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;
  // The outside address went to the browser and the page stayed where it was.
  EXPECT_NE(log.find(R"([probe] open "https://outside.example/page?q=1")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"([probe] done {"href":"ovfw://localhost/index.html"})"), std::string::npos) << log;
  // The page's origin is the private scheme's; the header crossed after the preflight.
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{
                                 "OPTIONS /api/ping HTTP/1.1 origin=ovfw://localhost token=",
                                 "GET /api/ping HTTP/1.1 origin=ovfw://localhost token=probe-token",
                                 "GET /ws HTTP/1.1 origin=ovfw://localhost token=",
                             }));
}

TEST(BridgeProbe, RestartRunsTheExitRequestThenStartsTheSameExecutableAgain) {
  TempDir tmp;
  Xvfb x(tmp.path());
  ASSERT_FALSE(x.display().empty());
  auto env = private_env(x, tmp.path());
  env["OVPROBE_MODE"] = "restart";
  env["OVPROBE_STATE"] = tmp.path().string();
  Process probe({OV_PROBE_BINARY, "--keep", "these args"}, env, tmp.path() / "probe.log");
  auto code = probe.wait(120s);
  std::string log = read_text(tmp.path() / "probe.log");
  ASSERT_EQ(code, std::optional<int>(0)) << log;
  // One process image replaced in place, same arguments; the exit request came first,
  // and the single-instance lock was free again for the new image.
  const std::string started =
      "[probe] started {\"pid\":" + std::to_string(probe.pid()) + R"(,"args":["--keep","these args"]})";
  auto first = log.find(started);
  auto exit_requested = log.find("[probe] exit-requested 2147483647");
  auto second = log.find(started, first + 1);
  auto done = log.find(R"([probe] done {"stage":"second"})");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(exit_requested, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(first, exit_requested);
  EXPECT_LT(exit_requested, second);
  EXPECT_LT(second, done);
}

}  // namespace

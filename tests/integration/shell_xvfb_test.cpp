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

// The desktop's handler for web addresses, in the private home: a stand-in browser that
// writes each address it is given to `opened`.
void install_fake_browser(const fs::path& home, const fs::path& opened) {
  const fs::path script = home / "fake-browser.sh";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home / "data" / "applications");
  std::ofstream(home / "data" / "applications" / "ovtest-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  fs::create_directories(home / "config");
  std::ofstream(home / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=ovtest-browser.desktop\n"
         "x-scheme-handler/https=ovtest-browser.desktop\n";
}

TEST(ShellUnderXvfb, ASecondLaunchExitsZeroAndLeavesOneWindow) {
  TempDir tmp;
  Xvfb x(tmp.path);
  ASSERT_FALSE(x.display().empty()) << read_file(tmp.path / "xvfb.log");
  auto env = private_env(x, tmp.path);

  Process first({OV_SHELL_BINARY}, env, tmp.path / "first.log");
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_until([&] { return x.viewable_windows_titled("Orvane") == 1; }, 90s, 100ms))
      << "the window never appeared\n" << read_file(tmp.path / "first.log");

  Process second({OV_SHELL_BINARY, "--second", "launch"}, env, tmp.path / "second.log");
  EXPECT_EQ(second.wait(30s), std::optional<int>(0))
      << read_file(tmp.path / "second.log") << "\n--- first instance:\n" << read_file(tmp.path / "first.log");
  EXPECT_EQ(x.windows_titled("Orvane").size(), 1u);
  EXPECT_EQ(x.viewable_windows_titled("Orvane"), 1);
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance ended";

  // Kept for a look at what the window shows.
  x.screenshot(fs::path(OV_ARTIFACT_DIR) / "shell_window.png");

  // Ending the session asks the application to exit; it ends in order with code 0.
  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(60s), std::optional<int>(0)) << read_file(tmp.path / "first.log");
}

// A probe run's own home and display.
class BridgeProbe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(x.display().empty()) << read_file(tmp.path / "xvfb.log"); }

  TempDir tmp;
  Xvfb x{tmp.path};
  std::map<std::string, std::string> env = private_env(x, tmp.path);
};

TEST_F(BridgeProbe, ThePageReachesTheShellOnlyThroughTheBridgeRules) {
  LoopbackPeer peer;
  env["OVPROBE_PEER_PORT"] = std::to_string(peer.port());
  Process probe({OV_PROBE_BINARY}, env, tmp.path / "probe.log");
  auto code = probe.wait(90s);
  std::string log = read_file(tmp.path / "probe.log");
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
      R"("links":{"blank":false,"ctrl":false,"plain":false,"mailBlank":true,"mailShift":true})",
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

// A local page that the guard lets into the window is still not the embedded page: it
// gets neither the bridge nor its key.
TEST_F(BridgeProbe, APageElsewhereGetsNoBridge) {
  LoopbackPeer peer;
  env["OVPROBE_PEER_PORT"] = std::to_string(peer.port());
  env["OVPROBE_MODE"] = "elsewhere";
  Process probe({OV_PROBE_BINARY}, env, tmp.path / "probe.log");
  auto reported = [&] {
    for (const auto& r : peer.requests())
      if (r.rfind("GET /report", 0) == 0) return r;
    return std::string();
  };
  ASSERT_TRUE(wait_until([&] { return !reported().empty(); }, 90s)) << read_file(tmp.path / "probe.log");
  EXPECT_NE(reported().find("bridge=undefined"), std::string::npos) << reported();
}

// A person clicks outside links the way that asks for a new window: the address
// reaches the system browser (a stand-in registered as the desktop's handler) by the
// navigation guard's road, and the page stays where it is.
TEST_F(BridgeProbe, OutsideLinksReachTheSystemBrowser) {
  env["OVPROBE_MODE"] = "links";
  const fs::path opened = tmp.path / "opened.txt";
  install_fake_browser(tmp.path, opened);
  Process probe({OV_PROBE_BINARY}, env, tmp.path / "probe.log");
  ASSERT_TRUE(wait_until([&] { return read_file(tmp.path / "probe.log").find(R"([probe] report {"ready":true})") != std::string::npos; }, 90s))
      << read_file(tmp.path / "probe.log");
  auto origin = x.window_origin("probe");
  ASSERT_TRUE(origin) << "no probe window";

  ASSERT_TRUE(x.click(origin->first + 150, origin->second + 50, false));  // target "_blank"
  EXPECT_TRUE(wait_until([&] { return read_file(opened).find("https://outside.example/blank") != std::string::npos; }, 30s))
      << read_file(tmp.path / "probe.log");
  ASSERT_TRUE(x.click(origin->first + 150, origin->second + 250, true));  // with Ctrl held
  EXPECT_TRUE(wait_until([&] { return read_file(opened).find("https://outside.example/ctrl") != std::string::npos; }, 30s))
      << read_file(tmp.path / "probe.log");
  // Still the embedded page, reporting from where it was after the clicks.
  const auto reports = [&] {
    const std::string log = read_file(tmp.path / "probe.log");
    std::size_t n = 0;
    for (auto at = log.find(R"([probe] report {"href":"ovfw://localhost/index.html"})"); at != std::string::npos;
         at = log.find(R"([probe] report {"href":"ovfw://localhost/index.html"})", at + 1))
      ++n;
    return n;
  };
  const std::size_t before = reports();
  EXPECT_TRUE(wait_until([&] { return reports() > before; }, 30s)) << read_file(tmp.path / "probe.log");
  EXPECT_EQ(read_file(tmp.path / "probe.log").find(R"("href":"https://outside.example)"), std::string::npos);
}

TEST_F(BridgeProbe, RestartRunsTheExitRequestThenStartsTheSameExecutableAgain) {
  env["OVPROBE_MODE"] = "restart";
  env["OVPROBE_STATE"] = tmp.path.string();
  Process probe({OV_PROBE_BINARY, "--keep", "these args"}, env, tmp.path / "probe.log");
  auto code = probe.wait(120s);
  std::string log = read_file(tmp.path / "probe.log");
  ASSERT_EQ(code, std::optional<int>(0)) << log;
  // One process image replaced in place, same arguments; the exit request came first,
  // and the single-instance lock was free again for the new image.
  const std::string started =
      "[probe] started {\"pid\":" + std::to_string(probe.pid()) + R"(,"args":["--keep","these args"]})";
  auto first = log.find(started);
  auto exit_requested = log.find("[probe] exit-requested 2147483647");
  auto second = log.find(started, first + 1);
  // Nothing of the first image is left over: no child nobody collects, and the child
  // it supervised ended with it.
  auto done = log.find(R"([probe] done {"stage":"second","leftovers":[]})");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(exit_requested, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  ASSERT_NE(done, std::string::npos) << log;
  EXPECT_LT(first, exit_requested);
  EXPECT_LT(exit_requested, second);
  EXPECT_LT(second, done);
  std::smatch supervised;
  ASSERT_TRUE(std::regex_search(log, supervised, std::regex(R"(\[probe\] supervised ([0-9]+))"))) << log;
  const std::string stat = read_file("/proc/" + supervised[1].str() + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << "the supervised child survived: " << stat;
}

}  // namespace

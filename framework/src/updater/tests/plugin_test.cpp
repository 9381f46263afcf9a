// The facility's commands as the page calls them: arguments, the update handle's rid,
// progress events to the page's channel, and refusals answered to the caller.
#include "fw/updater/plugin.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>

#include "release_fixture.hpp"

using namespace fw::updater;
using namespace fw::updater::testing;
using fw::Json;

namespace {

// What the command's resolver was handed: with `ok` false, `payload` is the error text as a JSON
// string, otherwise it is the command's result.
struct Answer {
  bool ok;
  Json payload;
};

class PluginTest : public ::testing::Test {
 protected:
  // The order matters: the key makers write into the directory, and the server needs the
  // certificate files from the PKI. Making these runs openssl, minisign and node, so the suite's
  // tests share one set.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    pki_ = new TestPki(dir_->path());
    maker_ = new Signer(dir_->path(), "maker");
    server_ = new ReleaseServer(*pki_, dir_->path());
  }
  // Reverse order of creation, so the server process is stopped before the directory with its
  // routes and log files goes away.
  static void TearDownTestSuite() {
    delete server_;
    delete maker_;
    delete pki_;
    delete dir_;
  }

  UpdaterPlugin& plugin() {
    // Built on the first use and then kept for the whole test, so a rid answered by one call can
    // be passed to the next.
    if (!plugin_) {
      UpdaterEnv env;
      env.current_version = "1.0.14";
      env.product_name = "Orvane";
      env.bundle_type = "nsis";
      env.temp_root = installs_.path();
      env.ca_file = pki_->ca_cert.string();
      // A command that got as far as starting the installer would be answered with this error, so
      // no program is ever run from these tests.
      env.start_installer = [](const InstallerLaunch&) -> fw::Result<void> { return fw::err("not in this test"); };
      env.end_process = [](int) {};
      plugin_ = std::make_unique<UpdaterPlugin>(env);
      Json settings = {{"endpoints", {server_->url("/m")}}, {"pubkey", maker_->pubkey_base64()}};
      auto ok = plugin_->setup(fw::AppHandle{}, settings);
      EXPECT_TRUE(ok) << ok.error();
    }
    return *plugin_;
  }

  // Calls "plugin:updater|<command>" and waits for its answer.
  Answer call(const std::string& command, Json args) {
    // The resolver writes to this local promise by reference; the frame stays alive because get()
    // below does not return before the answer is set. A second answer would make set_value throw.
    std::promise<Answer> done;
    fw::Invoke invoke;
    invoke.request.cmd = "plugin:updater|" + command;
    invoke.request.args = std::move(args);
    invoke.request.origin = "ovfw://localhost";
    invoke.request.window_label = "main";
    invoke.resolver = fw::InvokeResolver([&done](bool ok, const Json& payload) { done.set_value({ok, payload}); });
    // The lock lets a command push scripts from whatever thread it runs on while scripts() takes
    // its copy.
    invoke.page = [this](std::string script) {
      std::lock_guard<std::mutex> lock(m_);
      scripts_.push_back(std::move(script));
    };
    // The lookup takes the bare name, such as "check", although the request carries the full
    // "plugin:updater|check".
    auto* fn = plugin().find_command(command);
    EXPECT_NE(fn, nullptr) << command;
    if (!fn) return {false, "no such command"};
    (*fn)(invoke);
    auto future = done.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready) << command;
    return future.get();
  }

  std::vector<std::string> scripts() {
    std::lock_guard<std::mutex> lock(m_);
    return scripts_;
  }

  static inline TempDir* dir_ = nullptr;
  static inline TestPki* pki_ = nullptr;
  static inline Signer* maker_ = nullptr;
  static inline ReleaseServer* server_ = nullptr;
  // Declared before `plugin_`, so it is destroyed after it and the folder outlives the plugin that
  // uses it.
  TempDir installs_;
  std::unique_ptr<UpdaterPlugin> plugin_;
  std::mutex m_;
  std::vector<std::string> scripts_;
};

}  // namespace

TEST_F(PluginTest, CheckKeepsEachUpdateUnderItsOwnRid) {
  // The package address is not contacted in this test; a check reads just the manifest, so a
  // placeholder address and signature will do.
  server_->set_routes({{"/m", {{"body", Json{{"version", "1.0.15"}, {"url", "https://dl.example/a.zip"}, {"signature", "s"}}.dump()}}}});
  const Answer first = call("check", Json::object());
  ASSERT_TRUE(first.ok) << first.payload.dump();
  EXPECT_EQ(first.payload["version"], "1.0.15");
  EXPECT_EQ(first.payload["currentVersion"], "1.0.14");
  // Written with Json::array because a braced list of name and value pairs would become an object,
  // and `headers` has to be a list of pairs.
  const Answer second = call("check", {{"headers", Json::array({Json::array({"X-Channel", "beta"})})}, {"timeout", 5000}});
  ASSERT_TRUE(second.ok) << second.payload.dump();
  // The same release found twice still gives two handles, so closing one leaves the other usable.
  EXPECT_NE(first.payload["rid"], second.payload["rid"]);
  EXPECT_EQ(plugin().resource_count(), 2u);

  // The first close finds the handle and the second does not. From then on the closed rid is
  // answered like one that never existed.
  EXPECT_TRUE(plugin().close_resource(first.payload["rid"].get<std::uint64_t>()));
  EXPECT_FALSE(plugin().close_resource(first.payload["rid"].get<std::uint64_t>()));
  const Answer closed = call("download_and_install", {{"rid", first.payload["rid"]}, {"onEvent", "__CHANNEL__:1"}});
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.payload, "resource not found");

  // Status 204 means there is no update: the call succeeds and its payload is null rather than a
  // handle.
  server_->set_routes({{"/m", {{"status", 204}}}});
  const Answer none = call("check", Json::object());
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.payload.is_null());
}

TEST_F(PluginTest, RefusesBadArguments) {
  server_->set_routes({{"/m", {{"body", Json{{"version", "1.0.15"}, {"url", "https://dl.example/a.zip"}, {"signature", "s"}}.dump()}}}});
  // A real handle lets the later cases fail on the argument under test instead of on the rid. The
  // last case still finds it, which shows that the refused calls before it did not use it up.
  const Json rid = call("check", Json::object()).payload["rid"];
  struct Case { const char* command; Json args; const char* error; };
  const Case cases[] = {
      {"check", {{"headers", "X-A: 1"}}, "invalid type for `headers`: expected a list of name and value pairs"},
      {"check", {{"timeout", -1}}, "invalid type for `timeout`: expected milliseconds"},
      {"download_and_install", {{"onEvent", "__CHANNEL__:1"}}, "missing or invalid `rid`"},
      {"download_and_install", {{"rid", 999}, {"onEvent", "__CHANNEL__:1"}}, "resource not found"},
      {"download_and_install", {{"rid", rid}}, "missing `onEvent` channel"},
      {"download_and_install", {{"rid", rid}, {"onEvent", "not a channel"}}, "expected a channel"},
      {"download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:1"}, {"restartAfterInstall", "yes"}},
       "invalid type for `restartAfterInstall`: expected a boolean"},
      {"install", {{"rid", rid}}, "the update has not been downloaded"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(a.payload.get<std::string>(), c.error) << c.command << " " << c.args.dump();
  }
}

TEST_F(PluginTest, StreamsProgressToThePageAndAnswersTheFailure) {
  write_file(*dir_ / "real.bin", "MZ real");
  const std::string signature = base64(maker_->sign(*dir_ / "real.bin", "version:1.0.15"));
  // The signature was made over "MZ real", so these other bytes download normally and fail only at
  // verification. Their length, 9, is the figure expected in the events below.
  write_file(*dir_ / "forged.bin", "MZ forged");
  server_->set_routes({{"/m", {{"body", Json{{"version", "1.0.15"}, {"url", server_->url("/dl/forged.bin")},
                                             {"signature", signature}}.dump()}}},
                       {"/dl/forged.bin", {{"file", (*dir_ / "forged.bin").string()}}}});
  const Json rid = call("check", Json::object()).payload["rid"];
  const Answer a = call("download_and_install", {{"rid", rid}, {"onEvent", "__CHANNEL__:7"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.payload, "signature verification failed: the update does not match its signature");
  // "Finished" marks the end of the transfer, not a successful install: it is sent here although
  // the answer is a failure. The 7 in each script comes from "__CHANNEL__:7".
  const auto sent = scripts();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), R"(window.__OVFW__&&window.__OVFW__.__channel(7,{"event":"Started","data":{"contentLength":9}}))");
  EXPECT_EQ(sent[1], R"(window.__OVFW__&&window.__OVFW__.__channel(7,{"event":"Progress","data":{"chunkLength":9}}))");
  EXPECT_EQ(sent.back(), R"(window.__OVFW__&&window.__OVFW__.__channel(7,{"event":"Finished"}))");
  EXPECT_TRUE(fs::is_empty(installs_.path()));
}

TEST(UpdaterPluginSetup, AnInvalidSectionFailsTheBuild) {
  UpdaterPlugin plugin;
  // Setup itself refuses a plain http endpoint, before any request is made. A null section is
  // refused as well, so the plugin does not run unconfigured.
  auto r = plugin.setup(fw::AppHandle{}, Json{{"endpoints", {"http://dl.example/latest.json"}}, {"pubkey", "k"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_FALSE(plugin.setup(fw::AppHandle{}, Json(nullptr)));
}

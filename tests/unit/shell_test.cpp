// The shell's run routine order, the credentials command and the main window.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "fw/builder.hpp"
#include "fw/config.hpp"
#include "fw/opener.hpp"
#include "fw/process/command.hpp"
#include "lib/backend_watch.hpp"
#include "lib/main_window.hpp"
#include "lib/page_bridge.hpp"
#include "lib/run_app.hpp"
#include "lib/state.hpp"

namespace {

// Checks the application layer in ov on top of fw, without a real window or back end. The first
// tests inspect what make_builder registers and what make_context loads. The next ones take the
// state objects through their stages, directly or by calling handle_invoke with a hand-made
// Invoke. The MainWindow fixture builds an app on a fake platform; its tests build the window,
// fire its hooks and read the recorded operations, scripts and opened addresses.
TEST(RunApp, RegistersFacilitiesHandlerStateAndSetupInOrder) {
  fw::Builder builder = ov::make_builder({});
  std::vector<std::string> log;
  for (const auto& entry : builder.registration_log()) {
    if (entry != "command_gate") log.push_back(entry);  // the gate's place is free
  }
  // Compares the whole sequence, so an added, missing or moved registration fails here and this
  // list must change with make_builder.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "plugin:single-instance", "plugin:shell", "plugin:opener", "plugin:dialog", "plugin:updater",
                     "plugin:resources", "plugin:process", "invoke_handler", "manage:ov::SidecarState", "manage:ov::LocalCredsState",
                     "manage:ov::BackendStatusState", "setup"}));
}

// make_builder has already registered both types, so one more manage() call for either must fault.
TEST(RunApp, RegisteringAStateObjectAgainFaultsBeforeTheBuild) {
  fw::Builder builder = ov::make_builder({});
  EXPECT_THROW(builder.manage<ov::LocalCredsState>(), fw::Fault);
  EXPECT_THROW(builder.manage<ov::SidecarState>(), fw::Fault);
}

TEST(RunApp, TheContextCarriesTheRecordAndTheEmbeddedPage) {
  auto ctx = ov::make_context();
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  EXPECT_EQ(ctx->config.product_name, "Orvane");
  EXPECT_EQ(ctx->package.version.text(), "1.0.14");
  auto index = ctx->assets.get("/index.html");
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index->mime, "text/html");
  // An empty default icon would mean the context was made without its icon data.
  EXPECT_FALSE(ctx->default_window_icon.empty());
}

// Stored before the readiness wait (the exit handler needs them), but given to the page
// only once released: after the back end is known to be the one that holds the port.
TEST(Credentials, NullUntilReleasedThenTheSameObjectEveryTime) {
  ov::LocalCredsState state;
  EXPECT_TRUE(ov::local_api_credentials(state).is_null());
  const std::string token(72, 't');
  const std::string media(36, 'm');
  state.store(ov::LocalCreds{token, media});
  // Storing alone must not show the credentials to the page, though get() on the next line already
  // returns them.
  EXPECT_TRUE(ov::local_api_credentials(state).is_null());
  EXPECT_EQ(state.get(), (ov::LocalCreds{token, media}));
  state.release_to_page();
  const std::string expected = R"({"token":")" + token + R"(","mediaKey":")" + media + R"("})";
  // Asked three times because reading must not use the credentials up: a reloaded page asks again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ov::local_api_credentials(state).dump(), expected);
}

TEST(Credentials, TheIpcHandlerAnswersOnlyItsOwnCommand) {
  auto platform = std::make_shared<fwtest::FakePlatform>();
  fw::Builder builder;
  builder.platform(platform).manage<ov::LocalCredsState>();
  auto app = builder.build(fwtest::test_context());
  ASSERT_TRUE(app.ok());
  std::vector<std::string> answers;
  // Returns whether the handler took the command; the answer itself goes to the list. Each call
  // makes its own Invoke, which is destroyed on return.
  auto ask = [&](const std::string& cmd) {
    fw::Invoke inv;
    inv.app = app->handle();
    inv.request.cmd = cmd;
    inv.resolver = fw::InvokeResolver(
        [&](bool ok, const fw::Json& p) { answers.push_back((ok ? "ok " : "err ") + p.dump()); });
    return ov::handle_invoke(inv);
  };
  EXPECT_TRUE(ask("local_api_credentials"));
  app->handle().state<ov::LocalCredsState>().store({"T", "M"});
  app->handle().state<ov::LocalCredsState>().release_to_page();
  EXPECT_TRUE(ask("local_api_credentials"));
  // One letter short of the real name. The handler returns false and does not answer, so the
  // resolver rejects when ask() drops it, which gives the last entry expected below.
  EXPECT_FALSE(ask("local_api_credential"));
  EXPECT_EQ(answers, (std::vector<std::string>{"ok null", R"(ok {"token":"T","mediaKey":"M"})",
                                               "err \"command ended without an answer\""}));
}

TEST(BackendStatus, ThePageCanAskWhereTheBackEndStands) {
  auto platform = std::make_shared<fwtest::FakePlatform>();
  fw::Builder builder;
  builder.platform(platform).manage<ov::BackendStatusState>();
  auto app = builder.build(fwtest::test_context());
  ASSERT_TRUE(app.ok());
  auto ask = [&] {
    // Declared before inv so that it outlives the resolver, whose callback writes to it by
    // reference.
    std::string answer;
    fw::Invoke inv;
    inv.app = app->handle();
    inv.request.cmd = "backend_status";
    inv.resolver = fw::InvokeResolver([&](bool ok, const fw::Json& p) { answer = (ok ? "ok " : "err ") + p.dump(); });
    EXPECT_TRUE(ov::handle_invoke(inv));
    return answer;
  };
  // A reference to the managed object itself, so each mark below is visible to the next ask().
  auto& status = app->handle().state<ov::BackendStatusState>();
  EXPECT_EQ(ask(), R"(ok {"state":"starting"})");
  status.mark_running();
  EXPECT_EQ(ask(), R"(ok {"state":"running"})");
  EXPECT_TRUE(status.mark_ended());
  EXPECT_EQ(ask(), R"(ok {"state":"ended"})");
}

TEST(SidecarStateTest, TakeEmptiesIt) {
  ov::SidecarState state;
  EXPECT_FALSE(state.take().has_value());  // registered empty

  // A child that sleeps long enough to be still running when the test kills it at the end.
  auto cmd = fw::process::Command::program("/bin/sleep");
  cmd.arg("1000");
  auto spawned = std::move(cmd).spawn();
  ASSERT_TRUE(spawned) << spawned.error();
  // Read before the child is moved into the state, for comparison with the handle that comes out.
  const std::uint32_t pid = spawned->child.pid();
  state.store(std::move(spawned->child));

  auto taken = state.take();
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->pid(), pid);  // the stored handle itself comes out
  EXPECT_FALSE(state.take().has_value());  // and nothing is left behind
  EXPECT_TRUE(taken->kill());
}

// Registers the opener plugin, which the navigation guard needs to pass outside addresses on. The
// platform is shared with the builder, so tests can read what the app did to its windows.
class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    fw::Builder builder;
    builder.platform(platform_).plugin(std::make_shared<fw::Opener>());
    auto ctx = fwtest::test_context();
    auto app = builder.build(std::move(ctx));
    ASSERT_TRUE(app.ok());
    app_ = app->handle();
  }
  std::shared_ptr<fwtest::FakePlatform> platform_ = std::make_shared<fwtest::FakePlatform>();
  fw::AppHandle app_;
};

TEST_F(MainWindow, IsBuiltHiddenCentredOnTheEmbeddedPageWithTheDarkBackground) {
  auto window = ov::main_window_builder(app_).build();
  ASSERT_TRUE(window.ok());
  // The spec as the platform received it, so this covers what the builder passes on and not just
  // what was set on it.
  const fw::WindowSpec& s = platform_->windows.at(0)->spec;
  EXPECT_EQ(s.label, "main");
  EXPECT_EQ(s.url.kind, fw::WebviewUrl::Kind::App);
  EXPECT_EQ(s.url.value, "index.html");
  EXPECT_EQ(s.title, "Orvane");
  EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(s.min_width, s.min_height), std::make_pair(1280, 800));
  EXPECT_TRUE(s.resizable);
  EXPECT_TRUE(s.center);
  // The window starts hidden, so something else has to show it later.
  EXPECT_FALSE(s.visible);
  ASSERT_TRUE(s.background.has_value());
  EXPECT_EQ(std::make_tuple(s.background->r, s.background->g, s.background->b, s.background->a),
            std::make_tuple(10, 10, 10, 255));
}

TEST_F(MainWindow, TheGuardOpensOutsideAddressesThroughTheOpener) {
  ASSERT_TRUE(ov::main_window_builder(app_).build().ok());
  // The tests call the hooks directly, in the place of a web engine.
  auto& hooks = platform_->windows.at(0)->hooks;
  EXPECT_TRUE(hooks.on_navigation("ovfw://localhost/index.html"));
  EXPECT_TRUE(hooks.on_navigation("http://127.0.0.1:3100/api/ping"));
  EXPECT_FALSE(hooks.on_navigation("https://Example.COM/x?y=1"));
  // Text that does not parse is refused and not handed to the opener either, which is why a single
  // address is expected below.
  EXPECT_FALSE(hooks.on_navigation("not a url"));
  // The host arrives in lower case while path and query are unchanged.
  EXPECT_EQ(platform_->opened, std::vector<std::string>{"https://example.com/x?y=1"});
}

TEST_F(MainWindow, ASecondLaunchRestoresAndFocusesButNeverShows) {
  ASSERT_TRUE(ov::main_window_builder(app_).build().ok());
  auto& w = *platform_->windows.at(0);
  // Puts the fake window in the state that makes unminimize necessary.
  w.minimized = true;
  ov::focus_existing_window(app_, {"--any", "args"}, "/somewhere");
  // The order counts: the window is restored first and then focused. A "show" in the list would
  // reveal a window that is still meant to be hidden.
  EXPECT_EQ(w.ops, (std::vector<std::string>{"unminimize", "set_focus"}));
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.minimized);
}

TEST_F(MainWindow, ThePageHearsOnEveryReportWhetherTheWindowIsShownAndInFront) {
  ASSERT_TRUE(ov::main_window_builder(app_).build().ok());
  auto& w = *platform_->windows.at(0);
  // Builds the exact script expected for one report, with the flag as a JSON boolean.
  const auto event = [](bool active) {
    return std::string(R"(window.__OVFW__&&window.__OVFW__.__emit("window-activity",{"active":)") +
           (active ? "true" : "false") + "})";
  };
  struct Step {
    fw::WindowState state;
    bool active;  // what the page hears
  };
  // Active means visible, not minimised and focused, all at once. The fifth step has focus and
  // visibility but is minimised, so it must report false.
  const Step steps[] = {
      {{.visible = false, .minimized = false, .focused = false}, false},  // built hidden
      {{.visible = true, .minimized = false, .focused = false}, false},   // shown in the background
      {{.visible = true, .minimized = false, .focused = true}, true},     // in front
      {{.visible = true, .minimized = true, .focused = false}, false},    // minimised
      {{.visible = true, .minimized = true, .focused = true}, false},     // minimised, focus kept
      {{.visible = true, .minimized = false, .focused = true}, true},     // back in front
  };
  for (const Step& step : steps) {
    // Cleared for each step, so the comparison demands exactly one script per report, also when
    // the value is the same as before, as in the first two steps.
    w.scripts.clear();
    w.hooks.on_state_change(step.state);
    EXPECT_EQ(w.scripts, std::vector<std::string>{event(step.active)});
  }
}

// No window was built, so the call must neither fail nor create one.
TEST(MainWindowAbsent, ASecondLaunchWithoutTheWindowDoesNothing) {
  auto platform = std::make_shared<fwtest::FakePlatform>();
  fw::Builder builder;
  builder.platform(platform);
  auto app = builder.build(fwtest::test_context());
  ASSERT_TRUE(app.ok());
  ov::focus_existing_window(app->handle(), {}, "");
  EXPECT_TRUE(platform->windows.empty());
}

}  // namespace

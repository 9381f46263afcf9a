// The builder and the run loop: facilities set up in registration order, the setup
// hook before Ready, exit requests with their code, the last window closing, and the
// context thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <mutex>

#include "fake_platform.hpp"
#include "fw/async.hpp"
#include "fw/builder.hpp"
#include "fw/window.hpp"

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// A facility that writes its calls into a log shared with the test, so the order between several
// facilities and the application shows in one list.
class Recorder final : public fw::Plugin {
 public:
  Recorder(std::string name, Log log, bool fail = false) : fw::Plugin(std::move(name)), log_(log), fail_(fail) {}
  fw::Result<void> setup(const fw::AppHandle&, const fw::Json& settings) override {
    // Settings are added only when there are some: "setup:a" without, "setup:b:{\"k\":1}" with.
    log_->push_back("setup:" + name() + (settings.is_null() ? "" : ":" + settings.dump()));
    // Fails after logging, so the log shows that the setup was tried.
    if (fail_) return fw::err("refused");
    return {};
  }
  void on_run_event(const fw::AppHandle&, const fw::RunEvent& e) override {
    log_->push_back(name() + ":" + describe(e));
  }
  // Static, so that the application's own handler in Harness::run words its events the same way.
  static std::string describe(const fw::RunEvent& e) {
    switch (e.kind) {
      case fw::RunEvent::Kind::Ready: return "Ready";
      case fw::RunEvent::Kind::ExitRequested: return "ExitRequested(" + std::to_string(e.exit_code) + ")";
      case fw::RunEvent::Kind::Exit: return "Exit(" + std::to_string(e.exit_code) + ")";
    }
    return "?";
  }

 private:
  Log log_;
  bool fail_;
};

// Joins a builder, a fake platform and one log. Callbacks made in run hold a pointer to the
// harness, so it has to outlive the run.
struct Harness {
  // Shared, because recorders and functions posted to the loop or to workers keep their own hold
  // on it.
  Log log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<fwtest::FakePlatform> platform = std::make_shared<fwtest::FakePlatform>();
  fw::Builder builder;

  Harness() { builder.platform(platform); }

  // Builds the application and runs it to its end on the calling thread. Returns the exit code, or
  // -1 if the build failed. The given setup is wrapped, so "setup-hook" is logged before its own
  // work.
  int run(std::function<fw::Result<void>(const fw::AppHandle&)> setup) {
    builder.setup([this, setup](const fw::AppHandle& app) {
      log->push_back("setup-hook");
      return setup(app);
    });
    auto app = builder.build(fwtest::test_context());
    EXPECT_TRUE(app.ok()) << app.error();
    // EXPECT_TRUE does not leave the function, so this return keeps a failed build from being run.
    if (!app) return -1;
    return app->run_return([this](const fw::AppHandle&, const fw::RunEvent& e) {
      log->push_back("app:" + Recorder::describe(e));
    });
  }
};

// Never starts the loop: the log is already full after build, which shows that facilities are set
// up there.
TEST(Builder, SetsFacilitiesUpInRegistrationOrderWithTheirSettings) {
  Harness h;
  auto ctx = fwtest::test_context();
  // Gives settings to "b" alone, so "a" and "c" must receive null.
  ctx.config.plugins = fw::Json::parse(R"({"b":{"k":1}})");
  h.builder.plugin(std::make_shared<Recorder>("a", h.log))
      .plugin(std::make_shared<Recorder>("b", h.log))
      .plugin(std::make_shared<Recorder>("c", h.log));
  auto app = h.builder.build(std::move(ctx));
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(*h.log, (std::vector<std::string>{"setup:a", "setup:b:{\"k\":1}", "setup:c"}));
}

// The error has to name both the facility and its reason, and "never" must be missing from the
// log.
TEST(Builder, AFacilityThatFailsItsSetupFailsTheBuildAndStopsLaterOnes) {
  Harness h;
  h.builder.plugin(std::make_shared<Recorder>("first", h.log))
      .plugin(std::make_shared<Recorder>("broken", h.log, true))
      .plugin(std::make_shared<Recorder>("never", h.log));
  auto app = h.builder.build(fwtest::test_context());
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.error().find("broken"), std::string::npos) << app.error();
  EXPECT_NE(app.error().find("refused"), std::string::npos) << app.error();
  EXPECT_EQ(*h.log, (std::vector<std::string>{"setup:first", "setup:broken"}));
}

// For each event the facility is told before the application, and ExitRequested comes before Exit
// with the same code.
TEST(RunLoop, ExitRequestFromAWorkerCarriesItsCodeToEveryHandlerThenEnds) {
  Harness h;
  h.builder.plugin(std::make_shared<Recorder>("p", h.log));
  int code = h.run([](const fw::AppHandle& app) {
    // Copies the handle, since the worker may still run after the setup hook's reference has gone.
    fw::async::spawn([app] { app.exit(7); });
    return fw::Result<void>();
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(*h.log, (std::vector<std::string>{"setup:p", "setup-hook", "p:Ready", "app:Ready",
                                               "p:ExitRequested(7)", "app:ExitRequested(7)", "p:Exit(7)",
                                               "app:Exit(7)"}));
}

// All three requests are made during setup, before the loop handles any of them; the code 1 of the
// first must stand.
TEST(RunLoop, OnlyTheFirstExitRequestIsHandled) {
  Harness h;
  int code = h.run([](const fw::AppHandle& app) {
    app.exit(1);
    app.exit(0);
    app.restart();
    return fw::Result<void>();
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(std::count(h.log->begin(), h.log->end(), "app:ExitRequested(1)"), 1);
  // Counts by prefix, so a second request would be caught whatever code it carried.
  EXPECT_EQ(std::count_if(h.log->begin(), h.log->end(),
                          [](const std::string& s) { return s.rfind("app:ExitRequested", 0) == 0; }),
            1);
}

// The log text spells out 2147483647, the largest signed 32-bit value, so a change of the constant
// is noticed here too.
TEST(RunLoop, RestartIsAnExitRequestWithTheRestartCode) {
  Harness h;
  int code = h.run([](const fw::AppHandle& app) {
    app.restart();
    return fw::Result<void>();
  });
  EXPECT_EQ(code, fw::kRestartExitCode);
  EXPECT_NE(std::find(h.log->begin(), h.log->end(), "app:ExitRequested(2147483647)"), h.log->end());
}

TEST(RunLoop, ClosingTheLastWindowRequestsExitWithZero) {
  Harness h;
  int code = h.run([&](const fw::AppHandle& app) -> fw::Result<void> {
    auto a = fw::WindowBuilder(app, "a", fw::WebviewUrl::app("index.html")).build();
    auto b = fw::WindowBuilder(app, "b", fw::WebviewUrl::app("index.html")).build();
    if (!a || !b) return fw::err("windows");
    auto* platform = h.platform.get();
    // Posted rather than called, so the windows close once the loop is running; hence "app:Ready"
    // comes before "a gone" in the log.
    app.run_on_main([platform, app, log = h.log] {
      // The platform keeps windows in creation order, so index 0 is "a" and index 1 is "b". No
      // exit request may appear between the two closings.
      platform->windows[0]->user_close();
      log->push_back(app.get_window("a") ? "a still there" : "a gone");
      platform->windows[1]->user_close();
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(*h.log, (std::vector<std::string>{"setup-hook", "app:Ready", "a gone", "app:ExitRequested(0)",
                                               "app:Exit(0)"}));
}

TEST(RunLoop, ATerminationSignalIsAnOrdinaryExitRequest) {
  Harness h;
  int code = h.run([&](const fw::AppHandle& app) {
    // Calls the function that the framework gave the platform through on_terminate_request.
    app.run_on_main([p = h.platform] { p->terminate(); });
    return fw::Result<void>();
  });
  EXPECT_EQ(code, 0);
  EXPECT_NE(std::find(h.log->begin(), h.log->end(), "app:ExitRequested(0)"), h.log->end());
}

// A start that failed ends with its code, whichever exit request comes first: the
// fixed code wins over a terminate signal's 0, also one already being handled.
TEST(RunLoop, AFixedExitCodeWinsOverEveryExitRequest) {
  {
    Harness h;
    int code = h.run([&](const fw::AppHandle& app) {
      // Fixed before the loop starts, so the later signal must be reported as ExitRequested(1),
      // not with its own 0.
      app.set_exit_code(1);
      app.run_on_main([p = h.platform] { p->terminate(); });
      return fw::Result<void>();
    });
    EXPECT_EQ(code, 1);
    EXPECT_NE(std::find(h.log->begin(), h.log->end(), "app:ExitRequested(1)"), h.log->end());
  }
  {
    // The failure is fixed while an exit request with 0 is already being handled.
    Harness h;
    // Asks for exit with 0 during setup, so that request is the one being handled when the code
    // changes.
    h.builder.setup([](const fw::AppHandle& a) -> fw::Result<void> {
      a.exit(0);
      return {};
    });
    auto app = h.builder.build(fwtest::test_context());
    ASSERT_TRUE(app.ok());
    int code = app->run_return([](const fw::AppHandle& a, const fw::RunEvent& e) {
      // The get() holds the handler until the worker has fixed the code, so the change surely
      // falls inside the handling. It also means set_exit_code must not wait for the main thread,
      // which is blocked here.
      if (e.kind == fw::RunEvent::Kind::ExitRequested) fw::async::spawn([a] { a.set_exit_code(1); }).get();
    });
    EXPECT_EQ(code, 1);
  }
}

// The exit handlers may hold the loop (an orderly back-end stop): by the time they run,
// the windows are hidden and that has reached the display.
TEST(RunLoop, WindowsAreHiddenBeforeTheExitHandlersRun) {
  Harness h;
  std::vector<std::string> seen;
  auto app = [&] {
    h.builder.setup([&](const fw::AppHandle& a) -> fw::Result<void> {
      // Starts visible, so a hidden window in the handler proves that something hid it.
      auto w = fw::WindowBuilder(a, "main", fw::WebviewUrl::app("index.html")).visible(true).build();
      if (!w) return fw::err(w.error());
      a.run_on_main([a] { a.exit(0); });
      return {};
    });
    return h.builder.build(fwtest::test_context());
  }();
  ASSERT_TRUE(app.ok());
  int code = app->run_return([&](const fw::AppHandle&, const fw::RunEvent& e) {
    if (e.kind != fw::RunEvent::Kind::ExitRequested) return;
    const auto& w = *h.platform->windows.at(0);
    // Joins three facts into one text. "hidden flushed" also says that the window is not closed
    // yet; the closing is checked after the run.
    seen.push_back(std::string(w.visible ? "visible" : "hidden") + (w.closed ? " closed" : "") +
                   (h.platform->flushes > 0 ? " flushed" : ""));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, std::vector<std::string>{"hidden flushed"});
  EXPECT_TRUE(h.platform->windows.at(0)->closed);
}

// Ready must be absent from the log, and the reason must reach the error stream, which is captured
// around the run.
TEST(RunLoop, AFailingSetupHookEndsTheApplicationWith101BeforeReady) {
  Harness h;
  testing::internal::CaptureStderr();
  int code = h.run([](const fw::AppHandle&) { return fw::Result<void>(fw::err("no window")); });
  std::string stderr_text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(std::find(h.log->begin(), h.log->end(), "app:Ready"), h.log->end());
  EXPECT_NE(stderr_text.find("no window"), std::string::npos) << stderr_text;
}

TEST(Windows, LabelsAreUniqueAndOperationsFromWorkersReachTheMainThread) {
  Harness h;
  int code = h.run([&](const fw::AppHandle& app) -> fw::Result<void> {
    // Starts hidden, so "visible" further down can come only from the worker's show().
    auto main = fw::WindowBuilder(app, "main", fw::WebviewUrl::app("index.html")).visible(false).build();
    if (!main) return fw::err(main.error());
    // The refusal must leave the first window in place, as the worker looks it up by the same
    // label.
    auto again = fw::WindowBuilder(app, "main", fw::WebviewUrl::app("index.html")).build();
    h.log->push_back(again.ok() ? "duplicate built" : "duplicate refused");
    fw::async::spawn([app, log = h.log, p = h.platform] {
      auto w = app.get_window("main");
      (void)w->show();
      // Read straight after show() on the same worker, so the effect has to be in place by the
      // time the call returns.
      log->push_back(w->is_visible().value() ? "visible" : "hidden");
      log->push_back(p->windows[0]->ops.back());
      app.exit(0);
    });
    return {};
  });
  EXPECT_EQ(code, 0);
  // Compares only the first four entries; the operation follows on its own below, and the exit
  // events after it are left out.
  EXPECT_EQ(std::vector<std::string>(h.log->begin(), h.log->begin() + 4),
            (std::vector<std::string>{"setup-hook", "duplicate refused", "app:Ready", "visible"}));
  EXPECT_EQ((*h.log)[4], "show");
}

// The callback writes locals of this test by reference, and they are read once generate_context
// has returned.
TEST(ContextThread, RunsOnADedicatedNamedThreadWithAnEightMebibyteStack) {
  std::string name;
  std::size_t stack = 0;
  bool same_thread = true;
  const pthread_t caller = pthread_self();
  fw::Context ctx = fw::generate_context([&]() -> fw::Result<fw::Context> {
    // Linux allows 16 bytes for a thread name with its ending zero, so "ctx-generate" with 12
    // letters fits.
    char buf[32] = {0};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, not the defaults for new ones; they have to
    // be destroyed after use.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    same_thread = pthread_equal(caller, pthread_self());
    return fwtest::test_context();
  });
  EXPECT_EQ(ctx.config.product_name, "Orvane");
  EXPECT_FALSE(same_thread);
  EXPECT_EQ(name, "ctx-generate");
  // At least 8388608 bytes, as the system may give more than was asked for.
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(ContextThreadDeathTest, AFailedContextEndsTheProcessWith101) {
  // This style starts the test program afresh for the dying process instead of going on from a
  // bare fork, which suits code that starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fw::generate_context([]() -> fw::Result<fw::Context> { return fw::err("broken record"); }),
              testing::ExitedWithCode(101), "failed to create the generated context: broken record");
}

}  // namespace

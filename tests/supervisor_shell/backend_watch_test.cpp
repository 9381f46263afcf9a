// The watch of the back end after start-up, with real children: its own end is news for
// the page once, an end during the exit handling is not; after either, the page is handed
// no credentials any more.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "children.hpp"
#include "lib/backend_watch.hpp"
#include "lib/page_bridge.hpp"

using ov::test::ended_child;
using ov::test::sleeper;

namespace {

std::string state_of(ov::BackendStatusState& status) { return ov::backend_status(status)["state"].get<std::string>(); }

// Credentials as the start-up leaves them once the window is shown: released to the page.
struct ReleasedCreds {
  ov::LocalCredsState state;
  ReleasedCreds() {
    state.store({std::string(72, 't'), std::string(36, 'm')});
    state.release_to_page();
  }
  bool answered() { return !ov::local_api_credentials(state).is_null(); }
};

// Runs the watch on its own thread, as the shell does on its blocking pool.
struct Watch {
  std::atomic<int> reports{0};
  std::atomic<bool> creds_answered_at_report{false};
  std::thread thread;
  Watch(const fw::process::ExitWatch& child, ov::BackendStatusState& status, ReleasedCreds& creds)
      : thread([this, child, &status, &creds] {
          ov::watch_backend_until_end(child, status, creds.state, [this, &creds] {
            creds_answered_at_report = creds.answered();
            ++reports;
          });
        }) {}
  ~Watch() {
    if (thread.joinable()) thread.join();
  }
};

// Whatever then listens on the back end's port may be another program: the dead launch's
// credentials are not handed out again, for the rest of the process's life.
TEST(BackendWatch, AnEndAfterStartUpIsToldOnceAndAnsweredAsEndedWithoutCredentials) {
  ov::BackendStatusState status;
  ReleasedCreds creds;
  EXPECT_EQ(state_of(status), "starting");
  auto child = sleeper();
  status.mark_running();
  EXPECT_EQ(state_of(status), "running");
  {
    Watch watch(child.child.exit_watch(), status, creds);
    EXPECT_TRUE(creds.answered());
    ASSERT_TRUE(child.child.kill());  // the back end dies under the app
    watch.thread.join();
    EXPECT_EQ(watch.reports, 1);
    EXPECT_FALSE(watch.creds_answered_at_report) << "the page, told of the end, could still get them";
  }
  EXPECT_EQ(state_of(status), "ended");
  EXPECT_FALSE(creds.answered());
  creds.state.release_to_page();  // a late release gives nothing back
  EXPECT_FALSE(creds.answered());
  // The exit handling that follows later changes nothing the page was told.
  status.mark_stopping();
  EXPECT_FALSE(status.mark_ended());
}

TEST(BackendWatch, AnEndDuringTheExitHandlingIsNotToldAndHandsOutNoCredentials) {
  ov::BackendStatusState status;
  ReleasedCreds creds;
  auto child = sleeper();
  status.mark_running();
  Watch watch(child.child.exit_watch(), status, creds);
  status.mark_stopping();  // what the exit handler does before it stops the back end
  ASSERT_TRUE(child.child.kill());
  watch.thread.join();
  EXPECT_EQ(watch.reports, 0);
  EXPECT_EQ(state_of(status), "stopping");
  EXPECT_FALSE(creds.answered());
}

TEST(BackendWatch, ABackEndThatEndedBeforeTheWatchBeganIsToldAtOnce) {
  ov::BackendStatusState status;
  ReleasedCreds creds;
  auto ended = ended_child();
  status.mark_running();
  Watch watch(ended.child.exit_watch(), status, creds);
  watch.thread.join();
  EXPECT_EQ(watch.reports, 1);
  EXPECT_FALSE(creds.answered());
}

TEST(BackendWatch, ExitHandlingBeforeTheStartUpEndedKeepsItStopping) {
  ov::BackendStatusState status;
  status.mark_stopping();
  status.mark_running();  // the start-up reaching its end late
  EXPECT_EQ(state_of(status), "stopping");
  EXPECT_FALSE(status.mark_ended());
}

}  // namespace

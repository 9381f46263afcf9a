// The watch of the back end after start-up, with real children: its own end is news for
// the page once, an end during the exit handling is not.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "children.hpp"
#include "lib/backend_watch.hpp"

using ov::test::ended_child;
using ov::test::sleeper;

namespace {

std::string state_of(ov::BackendStatusState& status) { return ov::backend_status(status)["state"].get<std::string>(); }

// Runs the watch on its own thread, as the shell does on its blocking pool.
struct Watch {
  std::atomic<int> reports{0};
  std::thread thread;
  Watch(const fw::process::ExitWatch& child, ov::BackendStatusState& status)
      : thread([this, child, &status] { ov::watch_backend_until_end(child, status, [this] { ++reports; }); }) {}
  ~Watch() {
    if (thread.joinable()) thread.join();
  }
};

TEST(BackendWatch, AnEndAfterStartUpIsToldOnceAndAnsweredAsEnded) {
  ov::BackendStatusState status;
  EXPECT_EQ(state_of(status), "starting");
  auto child = sleeper();
  status.mark_running();
  EXPECT_EQ(state_of(status), "running");
  {
    Watch watch(child.child.exit_watch(), status);
    ASSERT_TRUE(child.child.kill());  // the back end dies under the app
    watch.thread.join();
    EXPECT_EQ(watch.reports, 1);
  }
  EXPECT_EQ(state_of(status), "ended");
  // The exit handling that follows later changes nothing the page was told.
  status.mark_stopping();
  EXPECT_FALSE(status.mark_ended());
}

TEST(BackendWatch, AnEndDuringTheExitHandlingIsNotTold) {
  ov::BackendStatusState status;
  auto child = sleeper();
  status.mark_running();
  Watch watch(child.child.exit_watch(), status);
  status.mark_stopping();  // what the exit handler does before it stops the back end
  ASSERT_TRUE(child.child.kill());
  watch.thread.join();
  EXPECT_EQ(watch.reports, 0);
  EXPECT_EQ(state_of(status), "stopping");
}

TEST(BackendWatch, ABackEndThatEndedBeforeTheWatchBeganIsToldAtOnce) {
  ov::BackendStatusState status;
  auto ended = ended_child();
  status.mark_running();
  Watch watch(ended.child.exit_watch(), status);
  watch.thread.join();
  EXPECT_EQ(watch.reports, 1);
}

TEST(BackendWatch, ExitHandlingBeforeTheStartUpEndedKeepsItStopping) {
  ov::BackendStatusState status;
  status.mark_stopping();
  status.mark_running();  // the start-up reaching its end late
  EXPECT_EQ(state_of(status), "stopping");
  EXPECT_FALSE(status.mark_ended());
}

}  // namespace

// The async runtime and the single-instance hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "fw/async.hpp"
#include "fw/single_instance.hpp"

namespace fs = std::filesystem;

namespace {

TEST(AsyncRuntime, TasksAndBlockingJobsReturnTheirResults) {
  auto task = fw::async::spawn([] { return 6 * 7; });
  auto job = fw::async::spawn_blocking([] { return std::string("blocking"); });
  EXPECT_EQ(task.get(), 42);
  EXPECT_EQ(job.get(), "blocking");
}

TEST(AsyncRuntime, TasksWaitingOnEachOtherDoNotStarveThePools) {
  // More simultaneous waiters than cores: each task waits for a blocking job that
  // only finishes once every task has started.
  constexpr int kTasks = 40;
  auto all_started = std::make_shared<std::promise<void>>();
  auto started = std::make_shared<std::atomic<int>>(0);
  std::shared_future<void> gate = all_started->get_future().share();
  std::vector<std::future<int>> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(fw::async::spawn([=] {
      if (started->fetch_add(1) + 1 == kTasks) all_started->set_value();
      return fw::async::spawn_blocking([=] {
               gate.wait();
               return i;
             })
          .get();
    }));
  }
  int sum = 0;
  for (auto& t : tasks) {
    ASSERT_EQ(t.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    sum += t.get();
  }
  EXPECT_EQ(sum, kTasks * (kTasks - 1) / 2);
}

TEST(AsyncRuntime, AFaultEndsOnlyItsTaskAndIsReported) {
  testing::internal::CaptureStderr();
  auto failing = fw::async::spawn([]() -> int { fw::fault("lock poisoned"); });
  EXPECT_THROW(failing.get(), fw::Fault);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("thread 'ovfw-worker' faulted: lock poisoned"), std::string::npos) << err;
  EXPECT_EQ(fw::async::spawn([] { return 1; }).get(), 1);
}

class SingleInstanceEndpoint : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ovfw-si-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SingleInstanceEndpoint, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  using Role = fw::single_instance::Endpoint::Role;
  fw::single_instance::Endpoint first(dir_, "com.example.app");
  ASSERT_EQ(first.acquire().value(), Role::Primary);
  auto got = std::make_shared<std::promise<fw::single_instance::Launch>>();
  first.serve([got](fw::single_instance::Launch l) { got->set_value(std::move(l)); });

  fw::single_instance::Endpoint second(dir_, "com.example.app");
  ASSERT_EQ(second.acquire().value(), Role::Secondary);
  ASSERT_TRUE(second.hand_over({{"--flag", "with space", "ünïcode"}, "/work/dir"}).ok());
  auto f = got->get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto launch = f.get();
  EXPECT_EQ(launch.args, (std::vector<std::string>{"--flag", "with space", "ünïcode"}));
  EXPECT_EQ(launch.cwd, "/work/dir");

  // Another identifier is another application.
  fw::single_instance::Endpoint other(dir_, "com.example.other");
  EXPECT_EQ(other.acquire().value(), Role::Primary);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "com.example.app.sock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(SingleInstanceEndpoint, AStaleSocketOfACrashedInstanceDoesNotBlockANewStart) {
  using Role = fw::single_instance::Endpoint::Role;
  {
    // A dead instance leaves its socket file behind (the lock goes with the process).
    fw::single_instance::Endpoint crashed(dir_, "com.example.app");
    ASSERT_EQ(crashed.acquire().value(), Role::Primary);
  }
  std::ofstream(dir_ / "com.example.app.sock") << "junk";
  fw::single_instance::Endpoint fresh(dir_, "com.example.app");
  EXPECT_EQ(fresh.acquire().value(), Role::Primary);
}

TEST_F(SingleInstanceEndpoint, AHandOverWithNobodyListeningFailsInsteadOfHanging) {
  fw::single_instance::Endpoint lone(dir_, "com.example.none");
  auto r = lone.hand_over({{}, "/"}, 300);
  EXPECT_FALSE(r.ok());
}

}  // namespace

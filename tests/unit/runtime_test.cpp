// The async runtime and the single-instance hand-over.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>
#include <future>

#include "fw/async.hpp"
#include "fw/single_instance.hpp"
#include "fw/testing.hpp"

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
  fw::testing::TempDir tmp_{"ovfw-si"};
  const fs::path dir_ = tmp_.path;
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
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);  // hang guard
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

// An instance that holds the lock and never answers, its queue full: a hand-over ends
// within its deadline, connecting included; the new launch takes its place, and later
// launches reach the new one, also once the stuck one has ended.
TEST_F(SingleInstanceEndpoint, AStuckInstanceNeitherHoldsAHandOverNorKeepsTheNextLaunchesOut) {
  using Role = fw::single_instance::Endpoint::Role;
  const std::string key = "com.example.app";
  auto stuck = std::make_unique<fw::single_instance::Endpoint>(dir_, key);
  ASSERT_EQ(stuck->acquire().value(), Role::Primary);  // listening, never serving
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", (dir_ / (key + ".sock")).c_str());
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }

  fw::single_instance::Endpoint second(dir_, key);
  ASSERT_EQ(second.acquire().value(), Role::Secondary);
  auto handed = std::async(std::launch::async, [&] { return second.hand_over({{"a"}, "/"}, 500); });
  ASSERT_EQ(handed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "still connecting";
  EXPECT_FALSE(handed.get().ok());
  ASSERT_TRUE(second.take_over().ok());
  auto got = std::make_shared<std::vector<std::string>>();
  auto mu = std::make_shared<std::mutex>();
  second.serve([got, mu](fw::single_instance::Launch l) {
    std::lock_guard lock(*mu);
    got->push_back(l.args.empty() ? "" : l.args[0]);
  });

  fw::single_instance::Endpoint third(dir_, key);
  ASSERT_EQ(third.acquire().value(), Role::Secondary);
  EXPECT_TRUE(third.hand_over({{"third"}, "/"}, 5000).ok());

  for (int fd : queued) ::close(fd);
  stuck.reset();  // its lock is free now; its leaving does not take our socket along
  fw::single_instance::Endpoint fourth(dir_, key);
  ASSERT_EQ(fourth.acquire().value(), Role::Secondary);
  EXPECT_TRUE(fourth.hand_over({{"fourth"}, "/"}, 5000).ok());
  // The receipt goes out before the launch is handed on: wait for it to arrive.
  auto seen = [&] {
    std::lock_guard lock(*mu);
    return *got;
  };
  for (int i = 0; i < 3000 && seen().size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen(), (std::vector<std::string>{"third", "fourth"}));
}

TEST_F(SingleInstanceEndpoint, AHandOverWithNobodyListeningFailsInsteadOfHanging) {
  fw::single_instance::Endpoint lone(dir_, "com.example.none");
  auto r = lone.hand_over({{}, "/"}, 300);
  EXPECT_FALSE(r.ok());
}

}  // namespace

#pragma once
// Single-instance facility. While the application is built, a second launch hands its
// arguments and working folder to the running instance and ends with exit code 0
// before it creates any window; the running instance calls the callback with them on
// the main thread.
//
// Linux: an flock'ed lock file and a unix socket in $XDG_RUNTIME_DIR (or a private
// /tmp/ovfw-<uid> folder), named by the application identifier. The lock goes with
// the process, so a crashed instance never blocks a new start; an instance that holds
// the lock but does not answer within the hand-over's deadline counts as gone, and the
// new launch starts in its place. Only peers of the same user are listened to.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fw/app_handle.hpp"
#include "fw/plugin.hpp"
#include "fw/sys/handle.hpp"

namespace fw {

using SecondLaunchCallback =
    std::function<void(const AppHandle& app, const std::vector<std::string>& args,
                       const std::string& cwd)>;

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(SecondLaunchCallback callback);
  ~SingleInstance() override;

  Result<void> setup(const AppHandle& app, const Json& settings) override;

 private:
  SecondLaunchCallback callback_;
  struct Listener;
  std::unique_ptr<Listener> listener_;
};

namespace single_instance {

struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

// The lock and socket of one application identifier in one folder.
class Endpoint {
 public:
  enum class Role { Primary, Secondary };

  Endpoint(std::filesystem::path dir, std::string key);
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Takes the lock (Primary, now listening) or finds it taken (Secondary). A free lock
  // with a live instance still answering on the socket (one that took the place of a
  // stuck instance) is Secondary as well.
  Result<Role> acquire();
  // Secondary: delivers the launch to the primary and waits for its receipt. The whole
  // of it, connecting included, ends within `timeout_ms`.
  Result<void> hand_over(const Launch& launch, int timeout_ms = 5000);
  // Secondary whose primary did not answer: that instance counts as gone, and this one
  // listens in its place (the lock stays with the stuck process until it ends).
  Result<void> take_over();
  // Primary: serves hand-overs on a thread of its own until destroyed.
  void serve(std::function<void(Launch)> on_launch);

 private:
  std::filesystem::path dir_;
  std::string key_;
  sys::NativeHandle lock_fd_ = sys::kNoHandle;
  sys::NativeHandle listen_fd_ = sys::kNoHandle;
  std::uint64_t socket_inode_ = 0;  // the socket file this endpoint made, and may remove
  sys::NativeHandle wake_fd_[2] = {sys::kNoHandle, sys::kNoHandle};
  struct Server;
  std::unique_ptr<Server> server_;
};

// $XDG_RUNTIME_DIR when usable, else /tmp/ovfw-<uid> (created 0700, owner checked).
Result<std::filesystem::path> runtime_dir();

}  // namespace single_instance
}  // namespace fw

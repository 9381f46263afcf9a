#pragma once
// A built application. run() drives the event loop on the main thread until the exit
// request has been handled, then ends the process with the requested exit code (or
// starts the executable again after a restart).
#include <functional>
#include <memory>

#include "fw/app_handle.hpp"
#include "fw/run_event.hpp"
#include "fw/window.hpp"

namespace fw {

using RunEventHandler = std::function<void(const AppHandle& app, const RunEvent& event)>;

class App {
 public:
  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  AppHandle handle() const { return AppHandle(core_); }

  // Never returns: the process ends inside.
  [[noreturn]] void run(RunEventHandler on_run_event);

  // Runs the loop and returns the exit code instead of ending the process (no restart
  // either). For tests with a scripted platform.
  int run_return(RunEventHandler on_run_event);

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw

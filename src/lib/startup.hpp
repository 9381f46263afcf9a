#pragma once
// The start-up task: carries the earlier edition's data over, launches the back end,
// publishes its credentials, waits until it is ready and has accepted the boot
// handshake, makes sure that what answers on its port is that back end, and only then
// gives the page its credentials and shows the main window. Any failure on this road
// ends in the fatal dialog and an orderly exit with code 1.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/process/port_holder.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"
#include "lib/state.hpp"
#include "sidecar/launch.hpp"
#include "sidecar/readiness.hpp"

namespace ov {

inline constexpr const char* kFatalTitle = "Orvane启动失败";

// The boot sequence's steps. run_startup_sequence wires them to the application;
// tests wire them to fakes.
struct StartupSteps {
  std::function<void()> migrate;  // waited for; its outcome is ignored
  std::function<fw::Result<std::filesystem::path>()> install_dir;
  // Whether something already listens on the back end's port (before the launch).
  std::function<fw::Result<bool>()> port_taken;
  std::function<fw::Result<sidecar::SidecarLaunch>()> start_sidecar;
  std::function<void(fw::process::Child)> store_child;
  std::function<void(LocalCreds)> store_creds;
  // Ended also when the job failed, or when the child ended before it was ready.
  std::function<sidecar::Readiness(std::string challenge, fw::process::ExitWatch child)> wait_ready;
  // Who holds the back end's port, judged against the launched back end's process.
  std::function<fw::Result<fw::process::PortHolder>(std::uint32_t backend_pid)> port_holder;
  // From now on the page is given the stored credentials.
  std::function<void()> release_creds;
  std::function<void()> show_window;
  std::function<void(std::string_view message)> fatal;
};

// Runs the sequence once; no step is retried.
void run_startup_steps(const StartupSteps& steps);

// The task body: runs on a worker of the asynchronous runtime.
void run_startup_sequence(fw::AppHandle app, fw::Window window);

// Starts the start-up task for the main window; nobody waits for it.
void spawn_startup_task(fw::AppHandle app);

// "[fatal] " line on stderr (the message on one line), blocking message dialog, then
// the exit request with code 1 (so a launched back end is still shut down). Returns
// after the request. Only the first failure of a start is shown; a later one returns
// at once, since the exit is already on its way.
void show_fatal_and_exit(const fw::AppHandle& app, std::string_view message);

// True once show_fatal_and_exit has been called: the start has failed.
bool start_has_failed();

}  // namespace ov

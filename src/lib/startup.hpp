#pragma once
// The start-up task: carries the earlier edition's data over, launches the back end,
// publishes its credentials, waits until it is ready and has accepted the boot
// handshake, and only then shows the main window. Any failure on this road ends in
// the fatal dialog and an orderly exit with code 1.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"
#include "sidecar/launch.hpp"
#include "lib/state.hpp"

namespace ov {

inline constexpr const char* kFatalTitle = "Orvane启动失败";

// The boot sequence's steps. run_startup_sequence wires them to the application;
// tests wire them to fakes.
struct StartupSteps {
  std::function<void()> migrate;  // waited for; its outcome is ignored
  std::function<fw::Result<std::filesystem::path>()> install_dir;
  std::function<fw::Result<sidecar::SidecarLaunch>()> start_sidecar;
  std::function<void(fw::process::Child)> store_child;
  std::function<void(LocalCreds)> store_creds;
  // False also when the job failed, or when the child ended before it was ready.
  std::function<bool(std::string challenge, fw::process::ExitWatch child)> wait_ready;
  std::function<void()> show_window;
  std::function<void(std::string_view message)> fatal;
};

// Runs the sequence once; no step is retried.
void run_startup_steps(const StartupSteps& steps);

// The task body: runs on a worker of the asynchronous runtime.
void run_startup_sequence(fw::AppHandle app, fw::Window window);

// Starts the start-up task for the main window; nobody waits for it.
void spawn_startup_task(fw::AppHandle app);

// "[fatal] " line on stderr, blocking message dialog, then the exit request with
// code 1 (so a launched back end is still shut down). Returns after the request.
void show_fatal_and_exit(const fw::AppHandle& app, std::string_view message);

}  // namespace ov

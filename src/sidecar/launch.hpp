#pragma once
// Launch of the local back end `ovserver`: folders, per-launch secrets, command and
// environment, spawn, output relay and kill-on-close job.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fw/process/command.hpp"
#include "fw/result.hpp"
#include "relay.hpp"

namespace ov::sidecar {

// What a successful launch hands to the start-up sequence.
struct SidecarLaunch {
  fw::process::Child child;
  std::string challenge;  // 72 characters
  std::string token;      // 72 characters
  std::string media_key;  // 36 characters
  std::shared_ptr<RelayTail> output = std::make_shared<RelayTail>();  // the relay's last line
};

// The nine values the command is configured from, in this order.
struct SidecarEnv {
  std::filesystem::path server_dir;
  std::filesystem::path data_dir;
  std::filesystem::path workspace_dir;
  std::filesystem::path assets_dir;
  std::filesystem::path ffmpeg_path;
  std::string challenge;
  std::string token;
  std::string media_key;
  std::string version;
};

// Variables that switch on what the back end has for tests only: its request log and
// holds, a gate its application waits behind, a small upload limit, a program in place
// of the folder opener. Tests that start the back end themselves set them; the shell
// passes them on only in its test build (test_hooks.hpp).
inline constexpr std::array<std::string_view, 4> kBackendTestSwitches = {
    "OV_E2E_PROBE", "OVSERVER_START_GATE", "OVSERVER_MAX_UPLOAD_BYTES", "OVSERVER_OPEN_COMMAND"};

// Working folder, none of the inherited NODE_* variables nor the test switches, then the
// eleven environment variables in their fixed order.
fw::process::Command configure_sidecar_command(fw::process::Command command, const SidecarEnv& env);

// The six paths of the install and data folders.
struct SidecarPaths {
  std::filesystem::path server_dir, loader, ffmpeg, assets_dir, data_dir, workspace_dir;
  static SidecarPaths from(const std::filesystem::path& install_dir, const std::filesystem::path& data_root);
};

// Everything a launch needs once both folders are known (in plain form).
struct LaunchSetup {
  std::filesystem::path install_dir;
  std::filesystem::path data_root;
  std::string version;
  std::function<fw::Result<fw::process::Command>()> make_command;  // the executable beside the shell
  std::function<void(SidecarEvents, std::shared_ptr<RelayTail>)> start_relay;
  std::function<void(std::uint32_t pid)> bind_job;
};

// Steps 3 to 16 of the launch; errors carry the texts the fatal dialog shows.
fw::Result<SidecarLaunch> launch_sidecar(const LaunchSetup& setup);

}  // namespace ov::sidecar

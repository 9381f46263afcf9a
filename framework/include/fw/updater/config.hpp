#pragma once
// The "updater" section of the built-in configuration.
#include "fw/json.hpp"
#include <string>
#include <vector>

#include "fw/result.hpp"

namespace fw::updater {

enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign ".pub" file
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
};

// Checked when the facility is set up; a failure fails the application build.
Result<UpdaterConfig> parse_updater_config(const Json& section);

}  // namespace fw::updater

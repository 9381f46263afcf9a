#pragma once
// The application's built-in configuration record and package information. Parsed
// once from the document compiled into the application, read-only afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/json.hpp"
#include "fw/result.hpp"

namespace fw {

struct AppSection {
  std::vector<Json> windows;           // windows declared by configuration (none here)
  bool tray_icon = false;
  bool with_global_api = false;        // publish the framework's own script API object
  std::optional<std::string> csp;      // content-security policy header, absent: none
  bool freeze_prototype = false;
  bool asset_protocol = false;         // serving files of the disk to the page
  std::vector<std::string> asset_protocol_scope;
  bool isolation = false;
  std::vector<std::string> capabilities;
};

struct BuildSection {
  std::string frontend_dist;  // relative to the shell's source folder
  std::string dev_url;
};

struct BundleSection {
  bool active = false;
  std::string targets;
  std::vector<std::string> icons;
  std::vector<std::string> external_bins;
  std::string webview_install_mode;
  std::string installer_kind;  // marker of the installer made from this build ("nsis")
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  Json plugins = Json::object();  // per-facility settings, e.g. plugins["updater"]

  // Parses the configuration document. Unknown keys are ignored; a missing identity
  // field or a value of the wrong kind is an error.
  static Result<Config> parse(std::string_view json_text);

  // The facility's settings, or null when the document has none for it.
  const Json& plugin_settings(std::string_view facility) const;
};

struct SemVer {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre;    // after '-', may be empty
  std::string build;  // after '+', may be empty

  static Result<SemVer> parse(std::string_view text);
  std::string text() const;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;

  static Result<PackageInfo> parse(std::string_view json_text);
};

}  // namespace fw

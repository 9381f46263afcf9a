#pragma once
// Facility permission manifests, grants ("capabilities") and the set they resolve to.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fw/json.hpp"
#include "fw/result.hpp"

namespace fw::acl {

// One facility group's permissions: per command "allow-<kebab>" and "deny-<kebab>",
// plus named sets of permissions (e.g. "default").
struct Manifest {
  std::string group;   // "window", "updater"; "core" for the core's own manifest
  bool core = false;   // a group of the framework core: referred to as "core:<group>:..."
  std::vector<std::string> commands;
  std::map<std::string, std::vector<std::string>> sets;
};

using Manifests = std::map<std::string, Manifest>;  // by group

// A grant for the page of some windows.
struct Capability {
  std::string identifier;
  bool local = true;                 // only the embedded page's origin
  std::vector<std::string> windows;  // window label patterns
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;  // "core:default", "process:allow-restart"
};

struct Grant {
  bool local = true;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool operator==(const Grant&) const = default;
};

// Full command name ("plugin:<group>|<command>") to its grants.
using ResolvedSet = std::map<std::string, std::vector<Grant>>;

std::string full_command_name(std::string_view group, std::string_view command);
std::string kebab(std::string_view command);

Result<Manifest> parse_manifest(const Json& doc);
Result<Capability> parse_capability(const Json& doc);
// Every "*.json" of a folder.
Result<Manifests> load_manifests(const std::filesystem::path& dir);
Result<std::vector<Capability>> load_capabilities(const std::filesystem::path& dir);

// Expands every permission of every capability; an unknown permission is an error.
// A command that some capability denies is left out.
Result<ResolvedSet> resolve(const Manifests& manifests, const std::vector<Capability>& capabilities);

// C++ source defining the built-in table that built_in_permissions() reads.
std::string generate_table_source(const ResolvedSet& set);

// The set resolved from config/capabilities when the application was built.
const ResolvedSet& built_in_permissions();

}  // namespace fw::acl

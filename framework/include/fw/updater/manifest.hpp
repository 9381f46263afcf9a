#pragma once
// The release manifest an update endpoint answers with.
#include <map>
#include "fw/json.hpp"
#include <optional>
#include <string>
#include <vector>

#include "fw/result.hpp"
#include "fw/updater/version.hpp"

namespace fw::updater {

struct ReleaseTarget {
  std::string url;
  std::string signature;
};

struct RemoteRelease {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // as received
  std::optional<std::map<std::string, ReleaseTarget>> platforms;
  std::optional<std::string> url;        // read only without "platforms"
  std::optional<std::string> signature;  // read only without "platforms"
  Json raw;
};

// Shape of the manifest: a failure here lets the check try the next endpoint.
Result<RemoteRelease> read_manifest(const Json& body);

// Checks made once a manifest has been chosen; answers "pub_date" in normal form.
Result<std::optional<std::string>> validate_release(const RemoteRelease& release);

// Platform keys tried in order, e.g. {"linux-x86_64-nsis", "linux-x86_64"}.
std::vector<std::string> platform_keys(const std::string& target, const std::string& arch,
                                       const std::optional<std::string>& bundle_type);

// The installer address and signature for this build (or for the caller's `target`).
Result<ReleaseTarget> select_target(const RemoteRelease& release, const std::vector<std::string>& keys,
                                    const std::optional<std::string>& caller_target);

}  // namespace fw::updater

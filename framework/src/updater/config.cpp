/*
 * Turns the updater's JSON section into an UpdaterConfig, or returns the first error met. Small
 * readers look a key up under its spellings and check its type, and the parser fills the
 * configuration from them field by field. Endpoint syntax is checked early, but the demand for
 * https comes last because a flag in the same section can lift it.
 */
#include "fw/updater/config.hpp"

#include "fw/json.hpp"

#include "fw/updater/url.hpp"

namespace fw::updater {
namespace {

using json = fw::Json;

// Two-word keys are read in camel case and in kebab case.
const json* find(const json& obj, const char* camel, const char* kebab = nullptr) {
  // The camel-case key wins when both are present. A key set to null still counts as present, so
  // it fails the callers' type checks instead of taking the default.
  if (auto it = obj.find(camel); it != obj.end()) return &*it;
  if (kebab)
    if (auto it = obj.find(kebab); it != obj.end()) return &*it;
  return nullptr;
}

// An absent key reads as false. Errors name the camel-case spelling even when the kebab-case one
// was used.
Result<bool> read_bool(const json& obj, const char* camel, const char* kebab) {
  const json* v = find(obj, camel, kebab);
  if (!v) return false;
  if (!v->is_boolean()) return err(std::string("invalid type for `") + camel + "`: expected a boolean");
  return v->get<bool>();
}

// An absent key gives an empty list, while a single non-string element rejects the whole list.
Result<std::vector<std::string>> read_strings(const json& obj, const char* camel, const char* kebab) {
  std::vector<std::string> out;
  const json* v = find(obj, camel, kebab);
  if (!v) return out;
  if (!v->is_array()) return err(std::string("invalid type for `") + camel + "`: expected an array of strings");
  for (const auto& item : *v) {
    if (!item.is_string()) return err(std::string("invalid type for `") + camel + "`: expected an array of strings");
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

Result<UpdaterConfig> parse_updater_config(const json& section) {
  if (!section.is_object()) return err("invalid updater configuration: expected an object");
  UpdaterConfig cfg;

  // Missing endpoints are accepted and leave the list empty, unlike a missing pubkey.
  auto endpoints = read_strings(section, "endpoints", nullptr);
  if (!endpoints) return err(endpoints.error());
  // Keeps the parsed forms for the scheme check at the end; the configuration itself stores the
  // strings as written.
  std::vector<ParsedUrl> parsed;
  for (const auto& e : *endpoints) {
    auto url = parse_absolute_url(e);
    if (!url) return err("invalid updater endpoint: " + url.error());
    parsed.push_back(std::move(*url));
  }
  cfg.endpoints = std::move(*endpoints);

  const json* pubkey = find(section, "pubkey");
  if (!pubkey) return err("missing field `pubkey` in the updater configuration");
  if (!pubkey->is_string()) return err("invalid type for `pubkey`: expected a string");
  cfg.pubkey = pubkey->get<std::string>();

  if (const json* win = find(section, "windows")) {
    if (!win->is_object()) return err("invalid type for `windows`: expected an object");
    if (const json* mode = find(*win, "installMode", "install-mode")) {
      // A value that is not a string becomes one that matches no mode, so it ends in the same
      // error as an unknown name.
      const std::string m = mode->is_string() ? mode->get<std::string>() : "";
      if (m == "basicUi") cfg.install_mode = InstallMode::BasicUi;
      else if (m == "quiet") cfg.install_mode = InstallMode::Quiet;
      else if (m == "passive") cfg.install_mode = InstallMode::Passive;
      else return err("invalid value for `installMode`: expected \"basicUi\", \"quiet\" or \"passive\"");
    }
    auto args = read_strings(*win, "installerArgs", "installer-args");
    if (!args) return err(args.error());
    cfg.installer_args = std::move(*args);
  }

  // Pairs both spellings of a key with the member it sets, so one loop reads every flag; a new
  // flag needs only a row in the table.
  struct Flag { const char* camel; const char* kebab; bool UpdaterConfig::*field; };
  static constexpr Flag flags[] = {
      {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol",
       &UpdaterConfig::dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs", &UpdaterConfig::dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames",
       &UpdaterConfig::dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", "require-signed-version", &UpdaterConfig::require_signed_version},
      {"allowDowngrades", "allow-downgrades", &UpdaterConfig::allow_downgrades},
  };
  for (const auto& f : flags) {
    auto v = read_bool(section, f.camel, f.kebab);
    if (!v) return err(v.error());
    cfg.*f.field = *v;
  }

  // Runs after the flags are read: an http endpoint is rejected by default and passes only with
  // dangerousInsecureTransportProtocol set to true. One such endpoint fails the whole
  // configuration.
  if (!cfg.dangerous_insecure_transport_protocol)
    for (const auto& url : parsed)
      if (url.scheme != "https")
        return err("The configured updater endpoint must use a secure protocol like `https`.");
  return cfg;
}

}  // namespace fw::updater

/*
 * Turns JSON text into checked configuration and package information, and parses and prints
 * semantic versions. A Reader copies members out of the document and remembers only the first
 * problem, so the parse functions read straight through and look for an error before returning.
 * Missing optional members leave the defaults of the target structure in place. Both parsers put
 * their version text through the same SemVer rules.
 */
#include "fw/config.hpp"

#include <charconv>

namespace fw {
namespace {

// Reads optional members with a kind check; the first problem is kept.
class Reader {
 public:
  explicit Reader(std::string where) : where_(std::move(where)) {}

  // An absent or null member leaves out untouched, so its default stands. The same holds for a
  // wrong type, as the conversion throws before the assignment, but that is recorded as an error.
  template <typename T>
  void get(const Json& obj, const char* key, T& out) {
    if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return;
    const Json& v = obj.at(key);
    try {
      out = v.get<T>();
    } catch (const Json::exception&) {
      fail(std::string("invalid type for `") + key + "`");
    }
  }
  // Always gives an object to read from, so lookups can be chained through missing levels. The
  // reference points into the document or to the static empty object, so the document must outlive
  // its use.
  const Json& section(const Json& obj, const char* key) {
    static const Json empty = Json::object();
    if (!obj.is_object() || !obj.contains(key) || obj.at(key).is_null()) return empty;
    if (!obj.at(key).is_object()) {
      fail(std::string("`") + key + "` must be an object");
      return empty;
    }
    return obj.at(key);
  }
  // An empty string counts as missing, the same as an absent member.
  void require(const std::string& value, const char* key) {
    if (value.empty()) fail(std::string("missing `") + key + "`");
  }
  void fail(std::string message) {
    // Later messages are dropped. A number given for "version" is thus reported as a wrong type,
    // not as the missing value that require sees afterwards.
    if (error_.empty()) error_ = where_ + ": " + std::move(message);
  }
  const std::string& error() const { return error_; }

 private:
  std::string where_;
  std::string error_;
};

Result<Json> parse_document(std::string_view text, const char* what) {
  try {
    Json doc = Json::parse(text.begin(), text.end());
    if (!doc.is_object()) return err(std::string(what) + ": the document is not an object");
    return doc;
  } catch (const Json::parse_error& e) {
    return err(std::string(what) + ": " + e.what());
  }
}

// Accepts plain decimal digits only: "0" passes, "01" does not. "1a" fails because parsing stops
// before the end, and a number too large for unsigned long fails through the error code.
bool parse_number(std::string_view s, unsigned long& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

Result<Config> Config::parse(std::string_view json_text) {
  auto doc = parse_document(json_text, "configuration");
  if (!doc) return err(doc.error());
  Reader rd("configuration");
  Config c;
  rd.get(*doc, "productName", c.product_name);
  rd.get(*doc, "version", c.version);
  rd.get(*doc, "identifier", c.identifier);
  std::string main_binary;
  rd.get(*doc, "mainBinaryName", main_binary);
  if (!main_binary.empty()) c.main_binary_name = main_binary;
  rd.require(c.product_name, "productName");
  rd.require(c.version, "version");
  rd.require(c.identifier, "identifier");
  if (!c.version.empty() && !SemVer::parse(c.version)) rd.fail("`version` is not a semantic version");

  const Json& app = rd.section(*doc, "app");
  std::vector<Json> windows;
  rd.get(app, "windows", windows);
  // The window entries are kept as raw JSON; only the list itself is checked here.
  c.app.windows = std::move(windows);
  Json tray;
  rd.get(app, "trayIcon", tray);
  // Any value other than null turns this on, even an empty object or false, since only presence is
  // tested. Isolation below works the same way.
  c.app.tray_icon = !tray.is_null();
  rd.get(app, "withGlobalApi", c.app.with_global_api);
  const Json& security = rd.section(app, "security");
  std::string csp;
  rd.get(security, "csp", csp);
  // An empty policy string is treated as no policy and leaves the default.
  if (!csp.empty()) c.app.csp = csp;
  rd.get(security, "freezePrototype", c.app.freeze_prototype);
  const Json& asset_protocol = rd.section(security, "assetProtocol");
  rd.get(asset_protocol, "enable", c.app.asset_protocol);
  rd.get(asset_protocol, "scope", c.app.asset_protocol_scope);
  Json isolation;
  rd.get(security, "isolation", isolation);
  c.app.isolation = !isolation.is_null();
  rd.get(security, "capabilities", c.app.capabilities);

  const Json& build = rd.section(*doc, "build");
  rd.get(build, "frontendDist", c.build.frontend_dist);
  rd.get(build, "devUrl", c.build.dev_url);

  const Json& bundle = rd.section(*doc, "bundle");
  rd.get(bundle, "active", c.bundle.active);
  rd.get(bundle, "targets", c.bundle.targets);
  rd.get(bundle, "icon", c.bundle.icons);
  rd.get(bundle, "externalBin", c.bundle.external_bins);
  rd.get(bundle, "installerKind", c.bundle.installer_kind);
  const Json& bundle_windows = rd.section(bundle, "windows");
  const Json& install_mode = rd.section(bundle_windows, "webviewInstallMode");
  rd.get(install_mode, "type", c.bundle.webview_install_mode);

  const Json& plugins = rd.section(*doc, "plugins");
  // Copied, so it outlives the parsed document. A missing section gives an empty object, which
  // plugin_settings can search as usual.
  c.plugins = plugins;

  if (!rd.error().empty()) return err(rd.error());
  return c;
}

// Gives a null value for a facility without settings. Otherwise the reference points into this
// Config and is valid only as long as it is.
const Json& Config::plugin_settings(std::string_view facility) const {
  static const Json null_value;
  auto it = plugins.find(std::string(facility));
  return it == plugins.end() ? null_value : *it;
}

// The build part is cut off first because it may itself contain a dash: "1.2.3-rc.1+b-7" gives
// build "b-7", then pre-release "rc.1", then "1.2.3". A bare trailing "+" or "-" is an error.
Result<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return err("empty build metadata");
    text = text.substr(0, plus);
  }
  auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (v.pre.empty()) return err("empty pre-release");
    text = text.substr(0, dash);
  }
  unsigned long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    std::string_view num = i < 2 ? text.substr(0, dot) : text;
    if (i < 2 && dot == std::string_view::npos) return err("expected major.minor.patch");
    if (!parse_number(num, *parts[i])) return err("invalid version number");
    if (i < 2) text = text.substr(dot + 1);
  }
  return v;
}

// Gives back the text that was parsed, since leading zeros, which would be lost here, are refused
// by parse.
std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

// Without a "package" object the reads find nothing and the result is the missing name error. The
// version is parsed only after the other checks, so its message can quote the text that was given.
Result<PackageInfo> PackageInfo::parse(std::string_view json_text) {
  auto doc = parse_document(json_text, "package information");
  if (!doc) return err(doc.error());
  Reader rd("package information");
  const Json& pkg = rd.section(*doc, "package");
  PackageInfo info;
  std::string version;
  rd.get(pkg, "name", info.name);
  rd.get(pkg, "version", version);
  rd.get(pkg, "authors", info.authors);
  rd.get(pkg, "description", info.description);
  rd.get(pkg, "packageName", info.package_name);
  rd.require(info.name, "package.name");
  rd.require(version, "package.version");
  if (!rd.error().empty()) return err(rd.error());
  auto parsed = SemVer::parse(version);
  if (!parsed) return err("package information: invalid version `" + version + "`: " + parsed.error());
  info.version = *parsed;
  return info;
}

}  // namespace fw

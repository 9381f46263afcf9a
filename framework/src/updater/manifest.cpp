/*
 * Reads a release manifest from JSON, checks it and picks the download that fits a platform. A
 * manifest either has a `platforms` object, with a URL and signature per key, or gives one pair at
 * the top level. read_manifest checks types and URLs, and validate_release then checks the date
 * and that the top-level pair is complete. select_target relies on that second check, so it
 * belongs after it, with keys built by platform_keys.
 */
#include "fw/updater/manifest.hpp"

#include "fw/updater/rfc3339.hpp"
#include "fw/updater/url.hpp"

namespace fw::updater {
namespace {

using json = fw::Json;

// Absent and null both mean "not given".
const json* member(const json& obj, const char* key) {
  // The returned pointer refers into obj, so it must not outlive the JSON value.
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Has three outcomes: an error for a value of the wrong type, an empty optional for an absent or
// null one, and otherwise the string.
Result<std::optional<std::string>> optional_string(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return err(std::string("invalid type for `") + key + "`: expected a string");
  return std::optional<std::string>{v->get<std::string>()};
}

// Parsing serves only as a check; the text is returned exactly as the manifest wrote it.
Result<std::string> absolute_url(const std::string& text) {
  auto url = parse_absolute_url(text);
  if (!url) return err(url.error());
  return text;
}

}  // namespace

Result<RemoteRelease> read_manifest(const json& body) {
  if (!body.is_object()) return err("invalid type: expected the release manifest to be a JSON object");
  const json* version = member(body, "version");
  // A null `version` also falls back to `name`. The error messages below mention `version`
  // whichever of the two was read.
  if (!version) version = member(body, "name");
  if (!version) return err("missing field `version`");
  if (!version->is_string()) return err("invalid type for `version`: expected a string");
  auto parsed = Version::parse_release(version->get<std::string>());
  if (!parsed) return err("invalid value for `version`: " + parsed.error());

  RemoteRelease r{.version = std::move(*parsed)};
  auto notes = optional_string(body, "notes");
  if (!notes) return err(notes.error());
  r.notes = std::move(*notes);
  auto pub_date = optional_string(body, "pub_date");
  if (!pub_date) return err(pub_date.error());
  r.pub_date = std::move(*pub_date);

  // When `platforms` is present, the top-level `url` and `signature` are not read. An empty object
  // still counts as present, so the failure then comes later, from select_target.
  if (const json* platforms = member(body, "platforms")) {
    if (!platforms->is_object()) return err("invalid type for `platforms`: expected an object");
    std::map<std::string, ReleaseTarget> map;
    // Entries for other platforms are checked too, so one malformed entry makes the whole manifest
    // fail, even if this machine would not use it.
    for (const auto& [key, entry] : platforms->items()) {
      if (!entry.is_object()) return err("invalid type for platform `" + key + "`: expected an object");
      const json* url = member(entry, "url");
      const json* sig = member(entry, "signature");
      if (!url) return err("missing field `url` for platform `" + key + "`");
      if (!sig) return err("missing field `signature` for platform `" + key + "`");
      if (!url->is_string() || !sig->is_string())
        return err("invalid type for platform `" + key + "`: `url` and `signature` must be strings");
      auto checked = absolute_url(url->get<std::string>());
      if (!checked) return err(checked.error());
      map.emplace(key, ReleaseTarget{std::move(*checked), sig->get<std::string>()});
    }
    r.platforms = std::move(map);
  } else {
    auto url = optional_string(body, "url");
    if (!url) return err(url.error());
    // A missing URL is accepted at this stage and refused by validate_release; one that is given
    // must already be absolute.
    if (*url) {
      auto checked = absolute_url(**url);
      if (!checked) return err(checked.error());
    }
    r.url = std::move(*url);
    auto sig = optional_string(body, "signature");
    if (!sig) return err(sig.error());
    r.signature = std::move(*sig);
  }
  r.raw = body;
  return r;
}

// Returns the normalized publication date, or an empty optional if there is none. The release
// itself is left unchanged, so r.pub_date keeps its original text.
Result<std::optional<std::string>> validate_release(const RemoteRelease& r) {
  std::optional<std::string> date;
  if (r.pub_date) {
    auto normal = normalize_rfc3339(*r.pub_date);
    if (!normal) return err("invalid value for `pub_date`: " + normal.error());
    date = std::move(*normal);
  }
  if (!r.platforms) {
    if (!r.url) return err("the `url` field was not set on the updater response");
    if (!r.signature) return err("the `signature` field was not set on the updater response");
  }
  return date;
}

// Lists the most specific key first, because select_target takes the first match. Target
// "windows", arch "x86_64" and bundle "msi" give "windows-x86_64-msi", then "windows-x86_64".
std::vector<std::string> platform_keys(const std::string& target, const std::string& arch,
                                       const std::optional<std::string>& bundle_type) {
  std::vector<std::string> keys;
  const std::string base = target + "-" + arch;
  if (bundle_type) keys.push_back(base + "-" + *bundle_type);
  keys.push_back(base);
  return keys;
}

Result<ReleaseTarget> select_target(const RemoteRelease& r, const std::vector<std::string>& keys,
                                    const std::optional<std::string>& caller_target) {
  // Unset fields would become empty strings here, which is why validate_release has to succeed
  // first.
  if (!r.platforms) return ReleaseTarget{r.url.value_or(""), r.signature.value_or("")};
  // A target named by the caller is matched exactly and does not fall back to the keys.
  if (caller_target) {
    if (auto it = r.platforms->find(*caller_target); it != r.platforms->end()) return it->second;
    return err("the platform `" + *caller_target + "` was not found in the response `platforms` object");
  }
  for (const auto& key : keys)
    if (auto it = r.platforms->find(key); it != r.platforms->end()) return it->second;
  std::string tried = "[";
  // Builds a list for the message, such as ["windows-x86_64-msi", "windows-x86_64"].
  for (std::size_t i = 0; i < keys.size(); ++i) tried += (i ? ", \"" : "\"") + keys[i] + "\"";
  tried += "]";
  return err("None of the fallback platforms `" + tried + "` were found in the response `platforms` object");
}

}  // namespace fw::updater

#include "fw/acl/permissions.hpp"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>


namespace fw::acl {
namespace {

Result<std::vector<std::string>> string_list(const Json& doc, const char* key, bool required) {
  std::vector<std::string> out;
  auto it = doc.find(key);
  if (it == doc.end()) {
    if (required) return err(std::string("missing `") + key + "`");
    return out;
  }
  if (!it->is_array()) return err(std::string("`") + key + "` must be a list of strings");
  for (const auto& v : *it) {
    if (!v.is_string()) return err(std::string("`") + key + "` must be a list of strings");
    out.push_back(v.get<std::string>());
  }
  return out;
}

Result<Json> read_json(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return err("cannot read " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  Json doc = Json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded()) return err(file.string() + ": not valid JSON");
  return doc;
}

std::vector<std::filesystem::path> json_files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

struct Expansion {
  std::set<std::string> allowed, denied;  // full command names
};

class Resolver {
 public:
  explicit Resolver(const Manifests& m) : manifests_(m) {}

  // `id` is qualified ("core:window:default", "updater:allow-check") or, inside a set,
  // local to the manifest `context`.
  Result<void> expand(const std::string& id, const Manifest* context, Expansion& out, int depth = 0) {
    if (depth > 32) return err("permission sets nest too deeply at `" + id + "`");
    const Manifest* manifest = context;
    std::string name = id;
    if (auto colon = id.rfind(':'); colon != std::string::npos) {
      auto found = manifest_for(id.substr(0, colon));
      if (!found) return err("unknown permission `" + id + "`: no manifest `" + id.substr(0, colon) + "`");
      manifest = found;
      name = id.substr(colon + 1);
    }
    if (!manifest) return err("unknown permission `" + id + "`");
    for (const auto& command : manifest->commands) {
      if (name == "allow-" + kebab(command)) {
        out.allowed.insert(full_command_name(manifest->group, command));
        return {};
      }
      if (name == "deny-" + kebab(command)) {
        out.denied.insert(full_command_name(manifest->group, command));
        return {};
      }
    }
    auto set = manifest->sets.find(name);
    if (set == manifest->sets.end()) return err("unknown permission `" + id + "`");
    for (const auto& member : set->second)
      if (auto ok = expand(member, manifest, out, depth + 1); !ok) return ok;
    return {};
  }

 private:
  // "core" -> the core's manifest; "core:window" -> the core group "window";
  // "updater" -> the facility "updater".
  const Manifest* manifest_for(const std::string& prefix) const {
    std::string group = prefix;
    bool core = false;
    if (prefix.starts_with("core:")) {
      group = prefix.substr(5);
      core = true;
    }
    auto it = manifests_.find(group);
    if (it == manifests_.end()) return nullptr;
    if (group != "core" && it->second.core != core) return nullptr;
    return &it->second;
  }

  const Manifests& manifests_;
};

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string full_command_name(std::string_view group, std::string_view command) {
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

Result<Manifest> parse_manifest(const Json& doc) {
  if (!doc.is_object()) return err("a manifest must be an object");
  Manifest m;
  auto group = doc.find("group");
  if (group == doc.end() || !group->is_string()) return err("a manifest needs a `group`");
  m.group = group->get<std::string>();
  if (auto core = doc.find("core"); core != doc.end()) {
    if (!core->is_boolean()) return err("`core` must be true or false");
    m.core = core->get<bool>();
  }
  auto commands = string_list(doc, "commands", false);
  if (!commands) return err(m.group + ": " + commands.error());
  m.commands = std::move(*commands);
  if (auto sets = doc.find("sets"); sets != doc.end()) {
    if (!sets->is_object()) return err(m.group + ": `sets` must be an object");
    for (const auto& [name, members] : sets->items()) {
      auto list = string_list(*sets, name.c_str(), true);
      if (!list) return err(m.group + ": " + list.error());
      m.sets[name] = std::move(*list);
    }
  }
  return m;
}

Result<Capability> parse_capability(const Json& doc) {
  if (!doc.is_object()) return err("a capability must be an object");
  Capability c;
  auto id = doc.find("identifier");
  if (id == doc.end() || !id->is_string()) return err("a capability needs an `identifier`");
  c.identifier = id->get<std::string>();
  if (auto local = doc.find("local"); local != doc.end()) {
    if (!local->is_boolean()) return err(c.identifier + ": `local` must be true or false");
    c.local = local->get<bool>();
  }
  auto windows = string_list(doc, "windows", false);
  auto webviews = string_list(doc, "webviews", false);
  auto permissions = string_list(doc, "permissions", true);
  if (!windows) return err(c.identifier + ": " + windows.error());
  if (!webviews) return err(c.identifier + ": " + webviews.error());
  if (!permissions) return err(c.identifier + ": " + permissions.error());
  c.windows = std::move(*windows);
  c.webviews = std::move(*webviews);
  c.permissions = std::move(*permissions);
  if (c.windows.empty() && c.webviews.empty())
    return err(c.identifier + ": a capability must name at least one window or web view");
  return c;
}

Result<Manifests> load_manifests(const std::filesystem::path& dir) {
  Manifests out;
  for (const auto& file : json_files(dir)) {
    auto doc = read_json(file);
    if (!doc) return err(doc.error());
    auto m = parse_manifest(*doc);
    if (!m) return err(file.string() + ": " + m.error());
    if (out.count(m->group)) return err(file.string() + ": manifest `" + m->group + "` defined twice");
    out.emplace(m->group, std::move(*m));
  }
  if (out.empty()) return err("no manifests in " + dir.string());
  return out;
}

Result<std::vector<Capability>> load_capabilities(const std::filesystem::path& dir) {
  std::vector<Capability> out;
  for (const auto& file : json_files(dir)) {
    auto doc = read_json(file);
    if (!doc) return err(doc.error());
    auto c = parse_capability(*doc);
    if (!c) return err(file.string() + ": " + c.error());
    out.push_back(std::move(*c));
  }
  return out;
}

Result<ResolvedSet> resolve(const Manifests& manifests, const std::vector<Capability>& capabilities) {
  ResolvedSet set;
  std::set<std::string> denied;
  Resolver resolver(manifests);
  for (const auto& cap : capabilities) {
    Expansion ex;
    for (const auto& p : cap.permissions)
      if (auto ok = resolver.expand(p, nullptr, ex); !ok) return err(cap.identifier + ": " + ok.error());
    denied.insert(ex.denied.begin(), ex.denied.end());
    for (const auto& command : ex.allowed) set[command].push_back(Grant{cap.local, cap.windows, cap.webviews});
  }
  for (const auto& command : denied) set.erase(command);
  return set;
}

std::string generate_table_source(const ResolvedSet& set) {
  std::ostringstream out;
  out << "// Generated when the application is built from its capabilities; do not edit.\n"
      << "#include \"fw/acl/table.hpp\"\n\nnamespace fw::acl::table {\nnamespace {\n";
  // One label list per distinct list.
  std::map<std::vector<std::string>, std::string> lists;
  auto list_name = [&](const std::vector<std::string>& labels) -> std::string {
    if (labels.empty()) return "nullptr";
    auto [it, fresh] = lists.emplace(labels, "kLabels" + std::to_string(lists.size()));
    if (fresh) {
      out << "constexpr std::string_view " << it->second << "[] = {";
      for (std::size_t i = 0; i < labels.size(); ++i) out << (i ? ", " : "") << quoted(labels[i]);
      out << "};\n";
    }
    return it->second;
  };
  std::ostringstream rows;
  std::size_t count = 0;
  for (const auto& [command, grants] : set) {
    for (const auto& g : grants) {
      const std::string w = list_name(g.windows), v = list_name(g.webviews);
      rows << "    {" << quoted(command) << ", " << (g.local ? "true" : "false") << ", " << w << ", "
           << g.windows.size() << ", " << v << ", " << g.webviews.size() << "},\n";
      ++count;
    }
  }
  out << "}  // namespace\n\nconst Row kRows[] = {\n"
      << rows.str() << (count == 0 ? "    {\"\", false, nullptr, 0, nullptr, 0},\n" : "") << "};\n"
      << "const std::size_t kRowCount = " << count << ";\n\n}  // namespace fw::acl::table\n";
  return out.str();
}

}  // namespace fw::acl

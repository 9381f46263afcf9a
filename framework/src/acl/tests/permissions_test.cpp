/*
 * Checks the page's permissions from the authored manifests and capabilities, through the resolved
 * table, to the gate's yes or no. The first tests compare the table built into the program with a
 * fixed expectation and with a fresh resolve of the sources. Later ones ask the gate about
 * command, origin and window together, then feed the resolver a made-up facility and deliberate
 * mistakes. The expected counts are written out by hand, so a change to what is granted has to be
 * repeated here.
 */
#include <gtest/gtest.h>

#include <map>

#include "fw/acl/gate.hpp"
#include "fw/acl/permissions.hpp"
#include "fw/ipc.hpp"

using namespace fw::acl;
using fw::Json;

namespace {

constexpr std::string_view kOrigin = fw::kAppOrigin;  // the page's origin on this platform

// Returns a fresh copy on each call, so a test can add its own facility without affecting the
// others. A load failure is thrown because gtest's ASSERT macros work only in functions that
// return void.
Manifests source_manifests() {
  auto m = load_manifests(FW_ACL_TEST_MANIFESTS);
  if (!m) throw std::runtime_error(m.error());
  return *m;
}

// Every command any facility declares, by full name.
std::vector<std::string> every_declared_command() {
  std::vector<std::string> out;
  for (const auto& [group, manifest] : source_manifests())
    for (const auto& command : manifest.commands) out.push_back(full_command_name(group, command));
  return out;
}

}  // namespace

TEST(PagePermissions, BuiltInSetHoldsExactlyTheGrantedCommands) {
  const ResolvedSet& set = built_in_permissions();
  EXPECT_EQ(set.size(), 97u);
  std::map<std::string, int> per_group;
  for (const auto& [name, grants] : set) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    // The prefix "plugin:" is 7 characters long. In plugin:tray|x the bar is at index 11, so the
    // 11 - 7 = 4 characters from index 7 give "tray".
    per_group[name.substr(7, name.find('|') - 7)]++;
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants[0], (Grant{true, {"main"}, {}})) << name;
  }
  // These counts add up to 97, the size checked above. Splitting them by group shows which
  // facility gained or lost a command when the total moves.
  const std::map<std::string, int> expected = {{"app", 8},  {"event", 4},     {"image", 5},   {"menu", 22},
                                               {"path", 8}, {"resources", 1}, {"tray", 12},   {"webview", 4},
                                               {"window", 28}, {"updater", 4}, {"process", 1}};
  EXPECT_EQ(per_group, expected);
  for (const char* name : {"plugin:updater|check", "plugin:updater|download_and_install", "plugin:updater|download",
                           "plugin:updater|install", "plugin:process|restart", "plugin:resources|close",
                           "plugin:window|internal_toggle_maximize", "plugin:app|framework_version"})
    EXPECT_TRUE(set.count(name)) << name;
}

// Fails when a manifest or capability was edited but the compiled table was not generated again.
// Whole sets are compared, grants included, not just the command names.
TEST(PagePermissions, CompiledTableMatchesTheAuthoredGrant) {
  auto caps = load_capabilities(FW_ACL_TEST_CAPABILITIES);
  ASSERT_TRUE(caps) << caps.error();
  auto resolved = resolve(source_manifests(), *caps);
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(*resolved, built_in_permissions());
}

TEST(PagePermissions, GateAdmitsExactlyTheGrantedFacilityCommands) {
  auto gate = built_in_gate();
  int passed = 0;
  // Asks about every declared command, not just the granted ones, so a gate that admits too much
  // raises the count above 97 just as a lost grant lowers it.
  for (const auto& name : every_declared_command())
    if (gate->allows(name, kOrigin, "main")) ++passed;
  EXPECT_EQ(passed, 97);

  for (const auto& [group, manifest] : source_manifests()) {
    if (group != "dialog" && group != "shell" && group != "opener") continue;
    // With an empty command list the loop below would pass without checking anything.
    ASSERT_FALSE(manifest.commands.empty()) << group;
    for (const auto& command : manifest.commands)
      EXPECT_FALSE(gate->allows(full_command_name(group, command), kOrigin, "main")) << group << "|" << command;
  }

  struct Case { const char* command; std::string_view origin; const char* window; bool allowed; };
  const Case cases[] = {
      {"plugin:process|restart", kOrigin, "main", true},
      {"plugin:process|exit", kOrigin, "main", false},
      {"plugin:window|close", kOrigin, "main", false},
      {"plugin:window|show", kOrigin, "main", false},
      {"plugin:webview|create_webview_window", kOrigin, "main", false},
      {"plugin:app|app_hide", kOrigin, "main", false},
      {"plugin:updater|nope", kOrigin, "main", false},
      {"plugin:updater|check", kOrigin, "main", true},
      // Local is only the origin this platform serves the page under.
      {"plugin:updater|check", "http://ovfw.localhost", "main", kOrigin == "http://ovfw.localhost"},
      {"plugin:updater|check", "ovfw://localhost", "main", kOrigin == "ovfw://localhost"},
      {"plugin:updater|check", kOrigin, "settings", false},
      {"plugin:updater|check", kOrigin, "", false},
      {"plugin:updater|check", "https://evil.example", "main", false},
      {"plugin:updater|check", "http://127.0.0.1:3100", "main", false},
      {"plugin:updater|check", "null", "main", false},
      {"plugin:updater", kOrigin, "main", false},
      // The application's own commands are not gated at all.
      {"local_api_credentials", kOrigin, "main", true},
      {"local_api_credentials", "https://evil.example", "other", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gate->allows(c.command, c.origin, c.window), c.allowed) << c.command << " " << c.origin << " " << c.window;
}

TEST(PagePermissions, ResolvingSetsDeniesAndMistakes) {
  Manifests m = source_manifests();
  // "default" reaches read_it both directly and through "reader", "reader" also pulls in a command
  // of another facility, and "loop" contains itself.
  m["demo"] = *parse_manifest(Json::parse(R"({"group": "demo", "commands": ["read_it", "write_it", "drop_it"],
      "sets": {"default": ["allow-read-it", "reader"], "reader": ["allow-read-it", "updater:allow-check"],
               "loop": ["loop"]}})"));
  auto cap = [](std::vector<std::string> permissions) {
    return Capability{"t", true, {"main", "tool-*"}, {}, std::move(permissions)};
  };

  // read_it is reached twice but counts once, as the resolved set is keyed by command name.
  // drop_it stays out because nothing allows it.
  auto ok = resolve(m, {cap({"demo:default", "demo:allow-write-it"})});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->size(), 3u);  // read_it, write_it, and the updater check a set pulled in
  EXPECT_TRUE(ok->count("plugin:updater|check"));
  PermissionGate gate(*ok);
  EXPECT_TRUE(gate.allows("plugin:demo|read_it", kOrigin, "tool-7"));
  EXPECT_FALSE(gate.allows("plugin:demo|drop_it", kOrigin, "main"));

  // A deny anywhere wins over an allow.
  auto denied = resolve(m, {cap({"demo:default"}), cap({"demo:deny-read-it"})});
  ASSERT_TRUE(denied);
  EXPECT_FALSE(denied->count("plugin:demo|read_it"));

  // An undeclared command, an unknown facility, a prefixed facility name, a name that merely
  // starts like a declared command, and a set containing itself: each must fail the whole resolve
  // rather than be skipped.
  for (const char* bad : {"demo:allow-missing", "nothing:default", "core:updater:default", "updater:allow-check-x",
                          "demo:loop"})
    EXPECT_FALSE(resolve(m, {cap({bad})})) << bad;
  EXPECT_FALSE(parse_capability(Json::parse(R"({"identifier": "x", "permissions": []})")));
}

TEST(PagePermissions, WindowPatterns) {
  struct Case { const char* pattern; const char* label; bool match; };
  // A star may stand for no characters, so "tool-*" takes "tool-", but the text around it must
  // match in full: "tools" lacks the dash and "aXbY" lacks the final c.
  const Case cases[] = {{"main", "main", true},   {"main", "main2", false}, {"*", "anything", true},
                        {"tool-*", "tool-", true}, {"tool-*", "tools", false}, {"a*b*c", "aXbYc", true},
                        {"a*b*c", "aXbY", false}};
  for (const auto& c : cases) EXPECT_EQ(label_matches(c.pattern, c.label), c.match) << c.pattern << " " << c.label;
}

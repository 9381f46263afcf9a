/*
 * Feeds small JSON sections to parse_updater_config and fixes which are accepted, which values
 * come out and which are refused. The tests share no state beyond one expected message and need no
 * network, since only parsing is exercised.
 */
#include "fw/updater/config.hpp"

#include <gtest/gtest.h>

using fw::Json;
using fw::updater::InstallMode;
using fw::updater::parse_updater_config;

namespace {
const char* kHttpsError = "The configured updater endpoint must use a secure protocol like `https`.";
}

// One key is written with hyphens and one is unknown: the first must take effect and the second
// must not cause a refusal.
TEST(UpdaterConfig, ReadsTheSection) {
  auto cfg = parse_updater_config(Json::parse(R"({
    "endpoints": ["https://dl.example.com/updates/latest.json"], "pubkey": "KEY",
    "windows": {"installMode": "quiet", "installerArgs": ["/D=x"]},
    "require-signed-version": true, "allowDowngrades": false, "unknownKey": 1})"));
  ASSERT_TRUE(cfg) << cfg.error();
  EXPECT_EQ(cfg->endpoints.size(), 1u);
  EXPECT_EQ(cfg->pubkey, "KEY");
  EXPECT_EQ(cfg->install_mode, InstallMode::Quiet);
  EXPECT_EQ(cfg->installer_args, std::vector<std::string>{"/D=x"});
  EXPECT_TRUE(cfg->require_signed_version);

  auto bare = parse_updater_config(Json::parse(R"({"endpoints": [], "pubkey": "K"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->install_mode, InstallMode::Passive);  // no "windows" object
  EXPECT_TRUE(bare->endpoints.empty());                  // fails only when a check is made
}

TEST(UpdaterConfig, RefusesInvalidSections) {
  // A null `error` means that only the refusal matters and the wording is left open.
  struct Case { const char* json; const char* error; };
  // The second case puts a good endpoint before a bad one in capitals, so the parser has to look
  // past the first entry and ignore the case of the scheme.
  const Case cases[] = {
      {R"({"endpoints": ["http://dl.example.com/latest.json"], "pubkey": "K"})", kHttpsError},
      {R"({"endpoints": ["https://a.example/x", "HTTP://b.example/y"], "pubkey": "K"})", kHttpsError},
      {R"({"endpoints": ["https://a.example/x"]})", "missing field `pubkey` in the updater configuration"},
      {R"({"endpoints": "https://a.example/x", "pubkey": "K"})", nullptr},
      {R"({"endpoints": ["not a url"], "pubkey": "K"})", nullptr},
      {R"({"pubkey": 5})", nullptr},
      {R"({"pubkey": "K", "windows": {"installMode": "loud"}})", nullptr},
      {R"({"pubkey": "K", "dangerousAcceptInvalidCerts": "yes"})", nullptr},
      {R"(["pubkey"])", nullptr},
  };
  for (const auto& c : cases) {
    auto cfg = parse_updater_config(Json::parse(c.json));
    // Stops the test if a section is wrongly accepted, because the error text below exists only on
    // failure.
    ASSERT_FALSE(cfg) << c.json;
    if (c.error) EXPECT_EQ(cfg.error(), c.error) << c.json;
  }
}

TEST(UpdaterConfig, InsecureSwitchAllowsHttpInBothSpellings) {
  for (const char* key : {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"}) {
    // Without the switch an http endpoint is refused, as the cases above show, so success here
    // depends on the key being recognised in the spelling under test.
    Json section = Json::parse(R"({"endpoints": ["http://127.0.0.1:9/latest.json"], "pubkey": "K"})");
    section[key] = true;
    auto cfg = parse_updater_config(section);
    ASSERT_TRUE(cfg) << key << ": " << cfg.error();
    EXPECT_TRUE(cfg->dangerous_insecure_transport_protocol);
  }
}

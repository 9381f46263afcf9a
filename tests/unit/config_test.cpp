// The built-in configuration record and the configuration reader.
#include <gtest/gtest.h>

#include "fw/config.hpp"
#include "ov/config.hpp"

namespace {

// Pins the record's values as literals, so a new version or a changed icon list has to be entered
// here as well.
TEST(ConfigRecord, CarriesIdentityPackagingAndUpdaterSettings) {
  auto c = ov::config::record();
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->product_name, "Orvane");
  EXPECT_EQ(c->version, "1.0.14");
  EXPECT_EQ(c->identifier, "com.brenvik.orvane");
  EXPECT_FALSE(c->main_binary_name.has_value());
  EXPECT_TRUE(c->app.windows.empty());
  EXPECT_FALSE(c->app.with_global_api);
  EXPECT_FALSE(c->app.csp.has_value());
  EXPECT_FALSE(c->app.asset_protocol);
  EXPECT_FALSE(c->app.isolation);
  EXPECT_EQ(c->build.frontend_dist, "../src/client/dist-renderer");
  EXPECT_EQ(c->build.dev_url, "http://127.0.0.1:5173/");
  EXPECT_EQ(c->bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(c->bundle.external_bins, std::vector<std::string>{"binaries/ovserver"});
  EXPECT_EQ(c->bundle.installer_kind, "nsis");

  // Refers to the settings through c, so c has to stay alive while it is used.
  const fw::Json& updater = c->plugin_settings("updater");
  ASSERT_TRUE(updater.is_object());
  // Stops the test on a mismatch, because the next line reads element 0.
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  const std::string endpoint = updater["endpoints"][0].get<std::string>();
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u) << endpoint;
  EXPECT_NE(endpoint.find("/updates/latest.json"), std::string::npos) << endpoint;
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  // A facility without settings yields null, not an error.
  EXPECT_TRUE(c->plugin_settings("dialog").is_null());
}

// The package information carries the version as parsed numbers; its text must give the record's
// string again, here 1, 0 and 14.
TEST(ConfigRecord, PackageVersionAgreesWithTheVersionText) {
  auto c = ov::config::record();
  auto p = ov::config::package_info();
  ASSERT_TRUE(c.ok() && p.ok());
  EXPECT_EQ(p->version.text(), c->version);
  EXPECT_EQ(std::make_tuple(p->version.major, p->version.minor, p->version.patch), std::make_tuple(1ul, 0ul, 14ul));
  EXPECT_EQ(p->name, "Orvane");
  EXPECT_EQ(p->authors, "Orvane");
  EXPECT_EQ(p->description, "Orvane — AI 短剧生产软件");
  EXPECT_EQ(p->package_name, "orvane");
}

// Each document is wrong in one way: an array, broken JSON, no identifier, a version of two parts,
// text in place of a boolean, and a list in place of an object. The error must name the trouble,
// not merely exist.
TEST(ConfigReader, RejectsMissingIdentityWrongKindsAndBadVersions) {
  struct Case {
    const char* doc;
    const char* error_part;
  } cases[] = {
      {"[]", "not an object"},
      {"{", "configuration"},
      {R"({"productName":"X","version":"1.0.0"})", "identifier"},
      {R"({"productName":"X","version":"1.0","identifier":"a.b"})", "semantic version"},
      {R"({"productName":"X","version":"1.0.0","identifier":"a.b","app":{"withGlobalApi":"yes"}})", "withGlobalApi"},
      {R"({"productName":"X","version":"1.0.0","identifier":"a.b","plugins":[]})", "plugins"},
  };
  for (const auto& c : cases) {
    auto r = fw::Config::parse(c.doc);
    ASSERT_FALSE(r.ok()) << c.doc;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.doc << " -> " << r.error();
  }
}

// The part after "-" goes to pre and the part after "+" to build, both without their sign, and
// text() must join them again unchanged.
TEST(SemVerParse, AcceptsThePartsAndRejectsMalformedVersions) {
  auto v = fw::SemVer::parse("1.0.15-beta.1+build.7");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->pre, "beta.1");
  EXPECT_EQ(v->build, "build.7");
  EXPECT_EQ(v->text(), "1.0.15-beta.1+build.7");
  // Among these, "01.0.0" fails for its leading zero, and "1.0.0-" and "1.0.0+" for having nothing
  // after the sign.
  for (const char* bad : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-", "1.0.0+", "v1.0.0", "1.0.0.0"}) {
    EXPECT_FALSE(fw::SemVer::parse(bad).ok()) << bad;
  }
}

}  // namespace

// Folders, secrets and the cloud URL of the launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "app_paths.hpp"
#include "cloud_url.hpp"
#include "plain_path.hpp"
#include "secrets.hpp"

using namespace ov::sidecar;

namespace {

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the change, because the pointer from getenv may
  // no longer be valid once setenv or unsetenv has run.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Borrowed, not copied: the name must outlive this object, as the string literals used here do.
  const char* name_;
  // Empty when the variable was unset on entry, so the destructor unsets it again; a variable that
  // was set to an empty string gets that empty string back.
  std::optional<std::string> old_;
};

TEST(Folders, PlainFormOfExtendedLengthPaths) {
  // One such name gives a plain path of 3 + 250 = 253 characters, which is converted. Two of them
  // with a separator give 504, and that path has to keep its extended form.
  const std::string long_name(250, 'a');
  const std::pair<std::string, std::string> cases[] = {
      {R"(\\?\C:\Program Files\Orvane)", R"(C:\Program Files\Orvane)"},
      {R"(\\?\d:\x\)", R"(d:\x\)"},
      {R"(\\?\C:\)", R"(C:\)"},
      {R"(\\?\C:\Users\李\AppData\Roaming\com.brenvik.orvane)", R"(C:\Users\李\AppData\Roaming\com.brenvik.orvane)"},
      {R"(C:\already\plain)", R"(C:\already\plain)"},
      {"/opt/orvane", "/opt/orvane"},
      // Left alone: the drive form would name another path, or none.
      {R"(\\?\UNC\server\share\x)", R"(\\?\UNC\server\share\x)"},
      {R"(\\?\C:)", R"(\\?\C:)"},
      {R"(\\?\C:\x\NUL)", R"(\\?\C:\x\NUL)"},
      {R"(\\?\C:\x\com1.txt)", R"(\\?\C:\x\com1.txt)"},
      {R"(\\?\C:\x\LPT9 .log)", R"(\\?\C:\x\LPT9 .log)"},
      {R"(\\?\C:\x\trailing.)", R"(\\?\C:\x\trailing.)"},
      {R"(\\?\C:\x\trailing )", R"(\\?\C:\x\trailing )"},
      {R"(\\?\C:\x\a?b)", R"(\\?\C:\x\a?b)"},
      {R"(\\?\C:\x\..\y)", R"(\\?\C:\x\..\y)"},
      {R"(\\?\C:\x\\y)", R"(\\?\C:\x\\y)"},
      {"\\\\?\\C:\\x\\bad\xff", "\\\\?\\C:\\x\\bad\xff"},
      {R"(\\?\C:\)" + long_name, R"(C:\)" + long_name},
      {R"(\\?\C:\)" + long_name + R"(\)" + long_name, R"(\\?\C:\)" + long_name + R"(\)" + long_name},
      // Device names only count as a whole stem.
      {R"(\\?\C:\x\CONSOLE)", R"(C:\x\CONSOLE)"},
      {R"(\\?\C:\x\COM0)", R"(C:\x\COM0)"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(plain_path_form(in), out) << in;
}

TEST(Folders, PerUserDataFolderFollowsXdg) {
  // A fixed HOME makes the fallback paths below the same on every machine.
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/data/x");
    EXPECT_EQ(*app_data_dir("com.brenvik.orvane"), "/data/x/com.brenvik.orvane");
  }
  {
    // A relative value is treated like an unset one, so the result falls back to .local/share
    // under HOME.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(*app_data_dir("com.brenvik.orvane"), "/home/u/.local/share/com.brenvik.orvane");
  }
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(*app_data_dir("id"), "/home/u/.local/share/id");
}

TEST(Folders, EarlierEditionFolder) {
  ScopedEnv home("HOME", "/home/u");
  // Cleared so that the expected fallback further down depends on HOME alone.
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv appdata("APPDATA", "/win/roaming");
    // APPDATA wins while it is set; without it the answer is .config under HOME.
    EXPECT_EQ(legacy_appdata_dir(), std::optional<std::filesystem::path>("/win/roaming"));
  }
  ScopedEnv appdata("APPDATA", nullptr);
  EXPECT_EQ(legacy_appdata_dir(), std::optional<std::filesystem::path>("/home/u/.config"));
}

TEST(Folders, SecretsAreFreshCanonicalV4Uuids) {
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Shared by both rounds, so the 2 x 5 = 10 UUIDs must all differ, within one launch and between
  // launches.
  std::set<std::string> seen;
  for (int launch = 0; launch < 2; ++launch) {
    auto s = make_launch_secrets();
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->challenge.size(), 72u);
    ASSERT_EQ(s->token.size(), 72u);
    ASSERT_EQ(s->media_key.size(), 36u);
    // The 72-character secrets are cut at 36, so each half must be a whole UUID by itself.
    for (const std::string& part : {s->challenge.substr(0, 36), s->challenge.substr(36), s->token.substr(0, 36),
                                    s->token.substr(36), s->media_key}) {
      EXPECT_TRUE(std::regex_match(part, uuid)) << part;
      EXPECT_TRUE(seen.insert(part).second) << "repeated " << part;
    }
  }
}

TEST(Folders, CloudUrlFromEnv) {
  const std::string def(default_cloud_url());
  EXPECT_EQ(def, OV_CLOUD_BASE_URL);
  EXPECT_TRUE(def.starts_with("https://"));
  EXPECT_FALSE(def.ends_with("/"));
  // Blank and undecodable values give the default, but a usable value comes back untouched: the
  // row with outer spaces expects them to be kept, so blanks are only tested for, not trimmed.
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, def},
      {"", def},
      {"  \t\n", def},
      {"\xE3\x80\x80\xC2\xA0", def},  // ideographic space, no-break space
      {"https://x.example\xff", def},  // not valid UTF-8
      {" https://x.example ", " https://x.example "},
      {"https://x.example", "https://x.example"},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env("OV_CLOUD_URL", value);
    // The null row needs its own text here, because a null const char* must not be streamed.
    EXPECT_EQ(cloud_url_from_env("OV_CLOUD_URL"), expected) << (value ? value : "(unset)");
  }
}

}  // namespace

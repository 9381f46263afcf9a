/*
 * Pins how version strings are ordered, parsed and printed back, and how publication dates are
 * normalised. Inputs sit in tables, and the assertions inside the loops stream theirs so a failing
 * row can be identified. Results are dereferenced unchecked only where the literal is expected to
 * parse.
 */
#include "fw/updater/version.hpp"

#include <gtest/gtest.h>

#include "fw/updater/rfc3339.hpp"

using fw::updater::normalize_rfc3339;
using fw::updater::Version;

TEST(UpdaterVersion, ReleaseOrderAgainstRunningVersion) {
  const Version running = *Version::parse("1.0.14");
  struct Case { const char* announced; bool newer; };
  // 1.0.15-beta.1 is newer because its patch number already exceeds 14, while 1.0.14-rc.1 ranks
  // below its own release. 1.0.14+2 counts as newer because build metadata takes part in the
  // ordering here.
  const Case cases[] = {
      {"v1.0.15", true},        {"1.0.14", false},       {"1.0.13", false},
      {"1.0.15-beta.1", true},  {"1.0.14-rc.1", false},  {"1.0.14+2", true},
      {"vvv1.1.0", true},       {"0.99.99", false},      {"1.0.100", true},
      {"2.0.0-alpha", true},
  };
  for (const auto& c : cases) {
    auto v = Version::parse_release(c.announced);
    ASSERT_TRUE(v) << c.announced << ": " << v.error();
    EXPECT_EQ(*v > running, c.newer) << c.announced;
  }
}

TEST(UpdaterVersion, PreReleaseAndBuildOrdering) {
  // Each entry ranks strictly below the next.
  const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.0+1",      "1.0.0+2",       "1.0.0+10",         "1.0.0+build"};
  // Comparing neighbours is enough if the ordering is transitive. The beta.2 and beta.11 pair
  // shows numeric identifiers compared as numbers, since as text 11 would sort first.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = *Version::parse(ordered[i]);
    auto b = *Version::parse(ordered[i + 1]);
    EXPECT_LT(a, b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_NE(a, b);
  }
  EXPECT_EQ(*Version::parse("1.0.15+abc"), *Version::parse("1.0.15+abc"));
  EXPECT_NE(*Version::parse("1.0.15+abc"), *Version::parse("1.0.15"));
}

TEST(UpdaterVersion, ParsingAndNormalForm) {
  EXPECT_EQ(Version::parse_release("vv1.2.3-rc.1+b.7")->to_string(), "1.2.3-rc.1+b.7");
  // Only a lowercase v prefix is stripped, numeric parts may not have leading zeros, and the last
  // entry exceeds 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.x",
                          "V1.2.3", " 1.2.3", "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(Version::parse_release(bad)) << '"' << bad << '"';
}

TEST(UpdaterVersion, PubDateRfc3339) {
  struct Case { const char* in; const char* out; };
  // Fractions lose trailing zeros and -00:00 becomes Z, but +08:00 is kept, not converted to UTC.
  const Case ok[] = {
      {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z"},
      {"2024-05-01t12:30:00.500z", "2024-05-01T12:30:00.5Z"},
      {"2024-05-01 12:30:00+08:00", "2024-05-01T12:30:00+08:00"},
      {"2024-02-29T00:00:00-00:00", "2024-02-29T00:00:00Z"},
  };
  for (const auto& c : ok) {
    auto r = normalize_rfc3339(c.in);
    ASSERT_TRUE(r) << c.in << ": " << r.error();
    EXPECT_EQ(*r, c.out);
  }
  for (const char* bad : {"2024-05-01", "2024-13-01T00:00:00Z", "2023-02-29T00:00:00Z", "2024-05-01T24:00:00Z",
                          "2024-05-01T12:30:00", "yesterday", "2024-05-01T12:30:00Z trailing"})
    EXPECT_FALSE(normalize_rfc3339(bad)) << bad;
}

/*
 * Parses semantic versions strictly and puts them in a total order. Parsing cuts build metadata
 * off at the first '+', then the pre-release at the first '-', and reads what is left as three
 * dotted numbers; the first bad part ends it with an error. Identifiers are kept as text, so
 * writing a parsed version gives back its input, and the comparison works out again which
 * identifiers are numeric.
 */
#include "fw/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace fw::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// The digit check comes first, so from_chars can fail only on overflow: 18446744073709551616 is
// one past the largest value accepted. "0" passes, "01" does not.
Result<std::uint64_t> parse_number(std::string_view s, std::string_view what) {
  if (!is_digits(s)) return err("invalid " + std::string(what) + " version number: \"" + std::string(s) + "\"");
  if (s.size() > 1 && s[0] == '0')
    return err("invalid leading zero in " + std::string(what) + " version number");
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size())
    return err("value of " + std::string(what) + " version number exceeds the maximum");
  return v;
}

// The loop runs at least once and again after each dot, so an empty text, "rc." and "rc..1" each
// yield an empty identifier and are refused.
Result<std::vector<std::string>> parse_identifiers(std::string_view s, bool numeric_no_leading_zero,
                                                   std::string_view what) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!is_identifier(id)) return err("invalid " + std::string(what) + " identifier: \"" + std::string(id) + "\"");
    // With the flag set, "007" is refused while "0" and "0a" pass, the latter because it is not
    // all digits.
    if (numeric_no_leading_zero && is_digits(id) && id.size() > 1 && id[0] == '0')
      return err("invalid leading zero in " + std::string(what) + " identifier");
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Numeric identifiers compare as numbers and rank below alphanumeric ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a), bn = is_digits(b);
  if (an && bn) {
    // Compared as text, so numbers of any length work without overflow. Once leading zeros are
    // gone the longer number is the greater, as with "10" and "9", and equal lengths compare digit
    // by digit.
    std::string_view x = a, y = b;
    while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);  // build metadata may hold leading zeros
    while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
    if (x.size() != y.size()) return x.size() <=> y.size();
    if (auto c = x.compare(y); c != 0) return c <=> 0;
    // Same value: the one with fewer leading zeros ranks lower ("1" before "01"), so only
    // identical texts compare equal.
    return a.size() <=> b.size();
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// The first difference decides; if one list is the start of the other, the shorter ranks lower, as
// "alpha" does below "alpha.1".
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  return a.size() <=> b.size();
}

}  // namespace

// Removes a whole run of 'v', so "vv1.0.0" also becomes "1.0.0"; a capital 'V' stays and fails in
// parse.
std::string_view strip_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

Result<Version> Version::parse(std::string_view text) {
  if (text.empty()) return err("empty string, expected a semver version");
  Version v;
  std::string_view core = text;
  std::string_view build, pre;
  // The '+' must be looked for before the '-', because build metadata may hold dashes: "1.0.0+a-b"
  // has no pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    auto ids = parse_identifiers(build, false, "build metadata");
    if (!ids) return err(ids.error());
    v.build_ = std::move(*ids);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    auto ids = parse_identifiers(pre, true, "pre-release");
    if (!ids) return err(ids.error());
    v.pre_ = std::move(*ids);
  }
  std::string_view parts[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    if (i < 2 && dot == std::string_view::npos)
      return err("unexpected end of input while parsing version \"" + std::string(text) + "\"");
    if (i == 2 && dot != std::string_view::npos)
      return err("unexpected character '.' after patch version number");
    // The patch part takes all that remains. In that last round dot is npos and start wraps to 0,
    // but it is not read again.
    parts[i] = core.substr(start, i < 2 ? dot - start : std::string_view::npos);
    start = dot + 1;
  }
  static constexpr std::string_view names[3] = {"major", "minor", "patch"};
  std::uint64_t* fields[3] = {&v.major_, &v.minor_, &v.patch_};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], names[i]);
    if (!n) return err(n.error());
    *fields[i] = *n;
  }
  return v;
}

Result<Version> Version::parse_release(std::string_view text) { return parse(strip_leading_v(text)); }

std::string Version::to_string() const {
  std::string s = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
  // The lead character is written only before a first identifier, so an empty list adds nothing.
  auto join = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      s += i == 0 ? lead : '.';
      s += ids[i];
    }
  };
  join('-', pre_);
  join('+', build_);
  return s;
}

// Build metadata counts here, although semver precedence ignores it: 1.0.0-rc.1 < 1.0.0 < 1.0.0+1.
// Each later step relies on the earlier ones being equal.
std::strong_ordering Version::operator<=>(const Version& o) const {
  if (auto c = major_ <=> o.major_; c != 0) return c;
  if (auto c = minor_ <=> o.minor_; c != 0) return c;
  if (auto c = patch_ <=> o.patch_; c != 0) return c;
  // A pre-release ranks below its release.
  if (pre_.empty() != o.pre_.empty()) return pre_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(pre_, o.pre_); c != 0) return c;
  // No build metadata ranks lowest.
  if (build_.empty() != o.build_.empty()) return build_.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_lists(build_, o.build_);
}

}  // namespace fw::updater

/*
 * Validates a date-time text and rewrites it in one spelling, for example "2024-01-02
 * 03:04:05.500+00:00" as "2024-01-02T03:04:05.5Z". A cursor consumes the text from left to right,
 * and each group of fields is range-checked before parsing goes on. The offset is kept, not
 * applied, so the same instant written in two time zones gives two different results.
 */
#include "fw/updater/rfc3339.hpp"

#include <cstdio>

namespace fw::updater {
namespace {

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  // Needs exactly n digits and moves the cursor only on success. After a failure `out` may hold a
  // partial value and must not be used.
  bool digits(std::size_t n, int& out) {
    if (i + n > s.size()) return false;
    out = 0;
    for (std::size_t k = 0; k < n; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    i += n;
    return true;
  }
  bool lit(char c) { return i < s.size() && s[i] == c ? (++i, true) : false; }
  bool lit_any(std::string_view set) {
    if (i < s.size() && set.find(s[i]) != std::string_view::npos) return ++i, true;
    return false;
  }
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month indexes the table directly, so callers must have checked that it is 1 to 12.
int days_in_month(int y, int m) {
  static constexpr int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}

}  // namespace

Result<std::string> normalize_rfc3339(std::string_view text) {
  Cursor c{text};
  int y, mo, d, h, mi, se;
  if (!c.digits(4, y) || !c.lit('-') || !c.digits(2, mo) || !c.lit('-') || !c.digits(2, d))
    return err("invalid date");
  if (mo < 1 || mo > 12) return err("the 'month' component could not be parsed");
  // Depends on the month check above. 2024-02-29 passes, while 2023-02-29 and 1900-02-29 fail.
  if (d < 1 || d > days_in_month(y, mo)) return err("the 'day' component could not be parsed");
  if (!c.lit_any("Tt ")) return err("invalid date-time separator");
  if (!c.digits(2, h) || !c.lit(':') || !c.digits(2, mi) || !c.lit(':') || !c.digits(2, se))
    return err("invalid time");
  if (h > 23) return err("the 'hour' component could not be parsed");
  if (mi > 59) return err("the 'minute' component could not be parsed");
  if (se > 59) return err("the 'second' component could not be parsed");
  std::string frac;
  if (c.lit('.')) {
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') frac += text[c.i++];
    // Tested before the zeros are trimmed, so "." without digits is an error, while ".000" is
    // valid and simply disappears.
    if (frac.empty() || frac.size() > 9) return err("the 'subsecond' component could not be parsed");
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
  }
  std::string offset;
  if (c.lit_any("Zz")) {
    offset = "Z";
  } else if (c.i < text.size() && (text[c.i] == '+' || text[c.i] == '-')) {
    char sign = text[c.i++];
    int oh, om;
    if (!c.digits(2, oh) || !c.lit(':') || !c.digits(2, om) || oh > 23 || om > 59)
      return err("the 'offset' component could not be parsed");
    char buf[8];
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, oh, om);
    // A zero offset of either sign becomes Z. Other offsets keep their sign and digits, such as
    // +05:30.
    offset = (oh == 0 && om == 0) ? "Z" : buf;
  } else {
    return err("the 'offset' component could not be parsed");
  }
  if (c.i != text.size()) return err("unexpected trailing characters");
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, d, h, mi, se);
  std::string result = out;
  if (!frac.empty()) result += "." + frac;
  return result + offset;
}

}  // namespace fw::updater

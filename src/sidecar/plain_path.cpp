#include "plain_path.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "utf8.hpp"

namespace ov::sidecar {

namespace {

constexpr std::string_view kVerbatimPrefix = "\\\\?\\";
constexpr std::size_t kClassicMaxPath = 260;  // including the terminating NUL
constexpr std::size_t kMaxNameUnits = 255;

// Length in UTF-16 code units, which is how Windows measures paths.
std::size_t utf16_units(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    n += (c >= 0xF0) ? 2 : 1;
  }
  return n;
}

bool is_reserved_device(std::string_view name) {
  // The device name is what stands before the first dot, trailing blanks ignored.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::array<std::string_view, 4> fixed = {"CON", "PRN", "AUX", "NUL"};
  if (std::find(fixed.begin(), fixed.end(), upper) != fixed.end()) return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

bool is_legal_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;  // the drive form drops them
  if (utf16_units(name) > kMaxNameUnits) return false;
  for (unsigned char c : name) {
    if (c < 0x20) return false;
    if (std::string_view("<>:\"/|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return !is_reserved_device(name);
}

}  // namespace

std::string plain_path_form(std::string_view path) {
  if (!path.starts_with(kVerbatimPrefix)) return std::string(path);
  if (!is_valid_utf8(path)) return std::string(path);
  std::string_view plain = path.substr(kVerbatimPrefix.size());
  // A drive with its root: "C:\".
  if (plain.size() < 3 || !std::isalpha(static_cast<unsigned char>(plain[0])) || plain[1] != ':' || plain[2] != '\\')
    return std::string(path);
  if (utf16_units(plain) >= kClassicMaxPath) return std::string(path);

  std::string_view rest = plain.substr(3);
  if (rest.ends_with('\\')) rest.remove_suffix(1);  // one trailing separator is harmless
  while (!rest.empty()) {
    auto sep = rest.find('\\');
    std::string_view name = rest.substr(0, sep);
    if (!is_legal_name(name)) return std::string(path);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
    if (rest.empty()) return std::string(path);  // "\\" inside: an empty name
  }
  return std::string(plain);
}

}  // namespace ov::sidecar

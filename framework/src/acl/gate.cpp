/*
 * Decides whether a command may run, from the calling page's origin and its window's label. A
 * plugin command passes when a single grant accepts both, and is refused when the set has no entry
 * for it.
 */
#include "fw/acl/gate.hpp"

namespace fw::acl {

bool is_local_origin(std::string_view origin) { return fw::is_app_origin(origin); }

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with "*" only; backtracks to the last star.
  std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching resumes behind it: `*ab` on `aab`
      // fails at the second `a`, restarts there and matches.
      p = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool PermissionGate::allows(std::string_view full_command, std::string_view origin,
                            std::string_view window_label) const {
  if (!full_command.starts_with("plugin:")) return true;  // the application's own commands are not gated
  auto it = set_.find(std::string(full_command));
  if (it == set_.end()) return false;
  for (const auto& grant : it->second) {
    if (grant.local && !is_local_origin(origin)) continue;
    for (const auto& pattern : grant.windows)
      if (label_matches(pattern, window_label)) return true;
  }
  return false;
}

}  // namespace fw::acl

// The permission set resolved when the application was built (see resolve_tool.cpp).
#include "fw/acl/gate.hpp"
#include "fw/acl/permissions.hpp"
#include "fw/acl/table.hpp"

namespace fw::acl {

const ResolvedSet& built_in_permissions() {
  // Built on the first call, once even if threads race for it, and kept until the program ends.
  static const ResolvedSet set = [] {
    ResolvedSet s;
    // Counts by kRowCount because an empty table still holds one placeholder row, with a count of
    // 0.
    for (std::size_t i = 0; i < table::kRowCount; ++i) {
      const auto& row = table::kRows[i];
      Grant g{row.local, {}, {}};
      for (std::size_t k = 0; k < row.window_count; ++k) g.windows.emplace_back(row.windows[k]);
      for (std::size_t k = 0; k < row.webview_count; ++k) g.webviews.emplace_back(row.webviews[k]);
      // A command has one row per grant, gathered here under one key.
      s[std::string(row.command)].push_back(std::move(g));
    }
    return s;
  }();
  return set;
}

std::shared_ptr<PermissionGate> built_in_gate() { return std::make_shared<PermissionGate>(built_in_permissions()); }

}  // namespace fw::acl

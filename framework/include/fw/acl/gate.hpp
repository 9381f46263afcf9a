#pragma once
// The command gate in front of every facility command from the page.
#include <memory>
#include <string_view>

#include "fw/acl/permissions.hpp"
#include "fw/ipc.hpp"

namespace fw::acl {

// True for the origins the embedded page is served under.
bool is_local_origin(std::string_view origin);
// A label matched against a pattern where "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

class PermissionGate final : public fw::CommandGate {
 public:
  explicit PermissionGate(ResolvedSet set) : set_(std::move(set)) {}

  // Application commands (no "plugin:" prefix) always pass; a facility command passes
  // when one of its grants matches the calling window and origin.
  bool allows(std::string_view full_command, std::string_view origin,
              std::string_view window_label) const override;

  const ResolvedSet& set() const { return set_; }

 private:
  ResolvedSet set_;
};

// The gate over built_in_permissions().
std::shared_ptr<PermissionGate> built_in_gate();

}  // namespace fw::acl

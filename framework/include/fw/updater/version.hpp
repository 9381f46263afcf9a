#pragma once
// Semantic versions as releases announce them: MAJOR.MINOR.PATCH[-pre][+build].
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fw/result.hpp"

namespace fw::updater {

class Version {
 public:
  // Strict semantic-version text; no leading "v", no surrounding blanks.
  static Result<Version> parse(std::string_view text);
  // Drops any number of leading lower-case "v" first, as release manifests may write "v1.2.3".
  static Result<Version> parse_release(std::string_view text);

  std::uint64_t major() const { return major_; }
  std::uint64_t minor() const { return minor_; }
  std::uint64_t patch() const { return patch_; }
  const std::vector<std::string>& pre() const { return pre_; }
  const std::vector<std::string>& build() const { return build_; }

  std::string to_string() const;

  // Release order: numbers, then pre-release (none ranks above any), then build
  // metadata (none ranks lowest). Equality includes build metadata.
  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::uint64_t major_ = 0, minor_ = 0, patch_ = 0;
  std::vector<std::string> pre_, build_;
};

std::string_view strip_leading_v(std::string_view text);

}  // namespace fw::updater

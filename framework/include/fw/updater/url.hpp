#pragma once
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw::updater {

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string text;    // as given
};

// An absolute URL of any scheme; relative references and malformed text are refused.
Result<ParsedUrl> parse_absolute_url(std::string_view text);

}  // namespace fw::updater

#pragma once
// The generated form of the resolved set: one row per grant, compiled into the app.
#include <cstddef>
#include <string_view>

namespace fw::acl::table {

struct Row {
  std::string_view command;  // full name
  bool local;
  const std::string_view* windows;
  std::size_t window_count;
  const std::string_view* webviews;
  std::size_t webview_count;
};

extern const Row kRows[];
extern const std::size_t kRowCount;

}  // namespace fw::acl::table

#pragma once
// Tells the page whether its window can be seen, so it holds its endless animations
// while the window is hidden, minimised or in the background.
#include <optional>

#include "fw/app_handle.hpp"
#include "fw/window.hpp"

namespace ov {

// The event the page listens to; payload {"active": true|false}.
inline constexpr const char* kWindowActivityEvent = "window-activity";

// Shown, not minimised and in front.
bool window_active(const fw::WindowState& state);

// Turns a stream of window states into the changes of `window_active`.
class ActivityTracker {
 public:
  // The new value when it differs from the last one reported, else nothing.
  std::optional<bool> update(const fw::WindowState& state);

 private:
  std::optional<bool> last_;
};

// The main window's state handler: sends each change to the page.
fw::WindowStateHandler window_activity_reporter(const fw::AppHandle& app);

}  // namespace ov

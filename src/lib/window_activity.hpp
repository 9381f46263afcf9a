#pragma once
// Tells the page whether its window is shown and in front, so it holds decorative motion
// while the window is in the background (the page holds everything once the web view
// reports itself hidden, when the window is minimised or hidden).
#include "fw/app_handle.hpp"
#include "fw/window.hpp"

namespace ov {

// The event the page listens to; payload {"active": true|false}.
inline constexpr const char* kWindowActivityEvent = "window-activity";

// Shown, not minimised and in front.
bool window_active(const fw::WindowState& state);

// The main window's state handler: sends `window_active` to the page on every report
// (a page that loaded after the last change hears it again with the next one).
fw::WindowStateHandler window_activity_reporter(const fw::AppHandle& app);

}  // namespace ov

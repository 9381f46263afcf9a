#pragma once
// Tells the page whether its window can be seen, so it holds its endless animations
// while the window is hidden, minimised or in the background.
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

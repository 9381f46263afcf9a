#include "lib/window_activity.hpp"

#include <memory>

#include "lib/main_window.hpp"

namespace ov {

bool window_active(const fw::WindowState& state) { return state.visible && !state.minimized && state.focused; }

std::optional<bool> ActivityTracker::update(const fw::WindowState& state) {
  const bool active = window_active(state);
  if (last_ == active) return std::nullopt;
  last_ = active;
  return active;
}

fw::WindowStateHandler window_activity_reporter(const fw::AppHandle& app) {
  auto tracker = std::make_shared<ActivityTracker>();
  return [app, tracker](const fw::WindowState& state) {
    auto active = tracker->update(state);
    if (!active) return;
    if (auto window = app.get_window(kMainWindowLabel)) {
      (void)window->emit(kWindowActivityEvent, fw::Json{{"active", *active}});  // no page yet: dropped
    }
  };
}

}  // namespace ov

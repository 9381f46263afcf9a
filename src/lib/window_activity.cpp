/*
 * Turns window state changes into an event for the page.
 */
#include "lib/window_activity.hpp"

#include "lib/main_window.hpp"

namespace ov {

bool window_active(const fw::WindowState& state) { return state.visible && !state.minimized && state.focused; }

fw::WindowStateHandler window_activity_reporter(const fw::AppHandle& app) {
  return [app](const fw::WindowState& state) {
    // Looked up anew on each report, so one that finds no window does nothing.
    if (auto window = app.get_window(kMainWindowLabel)) {
      (void)window->emit(kWindowActivityEvent, fw::Json{{"active", window_active(state)}});  // no page yet: dropped
    }
  };
}

}  // namespace ov

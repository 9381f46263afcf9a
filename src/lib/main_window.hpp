#pragma once
// The one window "main", its setup hook and the second-launch focus.
#include <string>
#include <vector>

#include "fw/app_handle.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace ov {

inline constexpr const char* kMainWindowLabel = "main";

// The main window as the setup hook builds it (hidden, on "index.html").
fw::WindowBuilder main_window_builder(const fw::AppHandle& app);

// The setup hook: builds the hidden main window with the navigation guard, then starts
// the start-up task. An error ends the application before any back end starts.
fw::Result<void> setup_main_window(const fw::AppHandle& app);

// Called on the main thread when the program is started again: restores and focuses
// the main window. Never shows it; the arguments are not used.
void focus_existing_window(const fw::AppHandle& app, const std::vector<std::string>& args,
                           const std::string& cwd);

}  // namespace ov

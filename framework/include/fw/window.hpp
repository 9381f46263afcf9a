#pragma once
// Windows with a web view. Operations are safe from any thread: off the main thread
// they are handed to it and the caller waits for the answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fw/app_handle.hpp"
#include "fw/json.hpp"
#include "fw/result.hpp"
#include "fw/url.hpp"

namespace fw {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// What the web view loads: a page of the embedded front-end ("index.html") or an
// outside address.
struct WebviewUrl {
  enum class Kind { App, External };
  Kind kind = Kind::App;
  std::string value;

  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WebviewUrl external(std::string url) { return {Kind::External, std::move(url)}; }
};

// Decides a navigation of the window's page: true lets it happen.
using NavigationHandler = std::function<bool(const Url& target)>;

// What the desktop shows of a window.
struct WindowState {
  bool visible = false;    // mapped on screen
  bool minimized = false;  // iconified
  bool focused = false;    // the active window, holding the keyboard focus
  bool operator==(const WindowState&) const = default;
};

// Told on the main thread whenever the window's state changes, and again once each
// page has loaded (so a page that was not listening yet learns the current state).
using WindowStateHandler = std::function<void(const WindowState& state)>;

// The window's page cannot be shown: the web engine could not be loaded or started.
struct PageFailure {
  std::string engine;   // the engine's name, "WebKitGTK"
  std::string library;  // what has to be installed for it, "libwebkit2gtk-4.1.so.0"
  std::string detail;   // the system's own words
};

// Told on the main thread when the window's web view cannot be made. Without one, the
// process ends as a failed build does.
using PageFailureHandler = std::function<void(const PageFailure& failure)>;

struct WindowSpec {
  std::string label;
  WebviewUrl url;
  std::string title;
  int width = 800, height = 600;          // inner size, logical pixels
  int min_width = 0, min_height = 0;      // 0: no minimum
  bool resizable = true;
  bool center = false;
  bool visible = true;
  std::optional<Color> background;        // window and web view
  NavigationHandler on_navigation;
  WindowStateHandler on_state_change;
  PageFailureHandler on_page_failed;
};

namespace platform {
class WindowImpl;
}

class Window {
 public:
  Window(AppHandle app, std::shared_ptr<platform::WindowImpl> impl, std::string label)
      : app_(std::move(app)), impl_(std::move(impl)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  Result<void> show() const;
  Result<void> hide() const;
  Result<void> unminimize() const;
  Result<void> set_focus() const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<void> close() const;
  // Sends an event to the window's page, where `window.__OVFW__.listen(event, handler)`
  // receives the payload. Dropped when no page listens.
  Result<void> emit(const std::string& event, const Json& payload) const;
  const AppHandle& app() const { return app_; }

 private:
  AppHandle app_;
  std::shared_ptr<platform::WindowImpl> impl_;
  std::string label_;
};

class WindowBuilder {
 public:
  WindowBuilder(AppHandle app, std::string label, WebviewUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(int width, int height);
  WindowBuilder& min_inner_size(int width, int height);
  WindowBuilder& resizable(bool on);
  WindowBuilder& center();
  WindowBuilder& visible(bool on);
  WindowBuilder& background_color(Color color);  // window and web view
  WindowBuilder& on_navigation(NavigationHandler handler);
  WindowBuilder& on_state_change(WindowStateHandler handler);
  WindowBuilder& on_page_failed(PageFailureHandler handler);

  const WindowSpec& spec() const { return spec_; }
  // A label may be used by one window at a time.
  Result<Window> build();

 private:
  AppHandle app_;
  WindowSpec spec_;
};

}  // namespace fw

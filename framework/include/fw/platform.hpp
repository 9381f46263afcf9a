#pragma once
// The platform seam: everything the framework needs from the desktop toolkit and the
// web engine. The desktop build uses the GTK 3 + WebKitGTK implementation; tests may
// run the framework on a scripted one.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "fw/assets.hpp"
#include "fw/ipc.hpp"
#include "fw/result.hpp"
#include "fw/window.hpp"

namespace fw::platform {

// Callbacks from a window's web view into the framework, on the main thread.
struct WebviewHooks {
  // Injected at the start of every top-level document of the embedded page's origin.
  std::string init_script;
  // A message posted by the page: raw text, the URL of the sending document, whether
  // it came from the top frame, and a sink for script to that same document.
  std::function<void(const std::string& message, const std::string& document_url,
                     bool main_frame, PageScriptSink page)>
      on_message;
  // A navigation of the page (or a request for a new window). True lets it happen.
  std::function<bool(const std::string& url)> on_navigation;
  // The user closed the window (after it has been destroyed).
  std::function<void()> on_closed;
  // The window was shown, hidden, minimised, restored, focused or left.
  std::function<void(const WindowState& state)> on_state_change;
  // The web view could not be made (the engine is missing or broken); the window
  // stays without a page. Without this hook the process ends as a failed build does.
  std::function<void(const PageFailure& failure)> on_view_failed;
};

class WindowImpl {
 public:
  virtual ~WindowImpl() = default;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> set_focus() = 0;
  virtual bool is_visible() = 0;
  virtual bool is_minimized() = 0;
  virtual void close() = 0;  // destroys without the on_closed hook
  // Runs script in the window's current top-level document.
  virtual void evaluate_script(const std::string& script) { (void)script; }
};

struct MessageSpec {
  std::string title;
  std::string text;
};

struct InitOptions {
  // Served on the private scheme; stays alive for the life of the process.
  const EmbeddedAssets* assets = nullptr;
  // The application identifier: names the web engine's data and cache folders.
  std::string identifier;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Creates the event loop and the web engine's context.
  virtual Result<void> init(const InitOptions& options) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  // Queues `fn` for the main thread; thread-safe.
  virtual void post(std::function<void()> fn) = 0;
  virtual bool on_main_thread() const = 0;
  // SIGTERM/SIGINT and similar: the session asks the application to end.
  virtual void on_terminate_request(std::function<void()> fn) = 0;

  virtual void set_default_window_icon(std::span<const std::uint8_t> png) = 0;
  virtual Result<std::shared_ptr<WindowImpl>> create_window(const WindowSpec& spec,
                                                            WebviewHooks hooks) = 0;

  virtual Result<void> open_url(const std::string& url) = 0;
  // Shows a message box on the main thread; `on_closed` runs when the user closed it.
  virtual void show_message(const MessageSpec& spec, std::function<void()> on_closed) = 0;
  // Main thread: turns the loop until `done` answers true (for a blocking dialog
  // shown from the main thread).
  virtual void run_nested_until(std::function<bool()> done) = 0;
  // Main thread: hands what was asked of the display (windows hidden, closed) to it
  // now, before the loop may be held up.
  virtual void flush_display() {}
};

// The platform of this build.
std::shared_ptr<Platform> desktop_platform();

}  // namespace fw::platform

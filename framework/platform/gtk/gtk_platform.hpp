#pragma once
// GTK 3 + WebKitGTK 4.1 implementation of the platform seam.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <thread>

#include "fw/platform.hpp"

namespace fw::platform::gtk {

class GtkPlatform final : public Platform {
 public:
  Result<void> init(const InitOptions& options) override;
  void run_loop() override;
  void quit_loop() override;
  void post(std::function<void()> fn) override;
  bool on_main_thread() const override;
  void on_terminate_request(std::function<void()> fn) override;
  void set_default_window_icon(std::span<const std::uint8_t> png) override;
  Result<std::shared_ptr<WindowImpl>> create_window(const WindowSpec& spec, WebviewHooks hooks) override;
  Result<void> open_url(const std::string& url) override;
  void show_message(const MessageSpec& spec, std::function<void()> on_closed) override;
  void run_nested_until(std::function<bool()> done) override;
  void flush_display() override;

  // The web engine's context: the first call loads the engine and makes it (main
  // thread only).
  Result<WebKitWebContext*> web_context();

  // Automation mode: web views are created as controlled by automation and the main
  // window's (the first one created) is the one a WebDriver session drives.
  bool automation() const { return automation_; }
  WebKitWebView* automation_view() const { return automation_view_; }
  void set_automation_view(WebKitWebView* view) { automation_view_ = view; }

 private:
  std::thread::id main_thread_;
  bool initialised_ = false;
  bool quit_requested_ = false;
  WebKitWebContext* web_context_ = nullptr;
  bool automation_ = false;
  WebKitWebView* automation_view_ = nullptr;  // not owned; cleared when its window goes
  std::string data_dir_;
  std::string cache_dir_;
  const EmbeddedAssets* assets_ = nullptr;
  std::function<void()> on_terminate_;
};

// OVFW_AUTOMATION=1 asks for the automation mode (off otherwise).
bool automation_requested();
// Lets WebDriver sessions drive the platform's automation view.
void enable_automation(GtkPlatform& platform, WebKitWebContext* context);

// The embedded front-end on the private scheme ovfw://localhost/.
void register_app_scheme(WebKitWebContext* context, const EmbeddedAssets* assets);

// The engine's context for the window's web views, with the web process's memory kept in
// check over long use (see README: web view rendering).
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);
// The allocator setting the engine's processes start with (see README: web view rendering);
// set in this process's environment before any other thread runs.
void set_web_process_allocator();
// Renderer settings chosen for this machine (see README: web view rendering).
void apply_renderer_settings(WebKitSettings* settings);
// Whether the web view renders on the GPU (OVFW_GPU=1) rather than in software.
bool gpu_rendering_requested();
// gtk_init, without GDK's OpenGL set-up when nothing will draw with it.
bool open_display();

Result<std::shared_ptr<WindowImpl>> create_webview_window(GtkPlatform& platform, const WindowSpec& spec,
                                                          WebviewHooks hooks);

}  // namespace fw::platform::gtk

#include "gtk_platform.hpp"
#include "gobject_ref.hpp"
#include "webkit_calls.hpp"

#include <glib-unix.h>

#include <csignal>

namespace fw::platform {

std::shared_ptr<Platform> desktop_platform() {
  static auto instance = std::make_shared<gtk::GtkPlatform>();
  return instance;
}

namespace gtk {
namespace {

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean on_signal(gpointer data) {
  auto* self = static_cast<std::function<void()>*>(data);
  if (*self) (*self)();
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<void> GtkPlatform::init(const InitOptions& options) {
  if (initialised_) return {};
  main_thread_ = std::this_thread::get_id();
  automation_ = automation_requested();
  // The web engine opens a remote-inspector port whenever these are set; outside the
  // automation mode nothing may reach into the page that way. Done before any thread
  // of the toolkit runs, and the back end does not inherit them either.
  if (!automation_) {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  }
  set_web_process_allocator();
  if (!open_display()) return err("cannot open the display");
  // The web engine is loaded and started with the first window's web view (see
  // web_context()): the window and what follows it need not wait for it.
  data_dir_ = std::string(g_get_user_data_dir()) + "/" + options.identifier + "/webview";
  cache_dir_ = std::string(g_get_user_cache_dir()) + "/" + options.identifier + "/webview";
  assets_ = options.assets;
  initialised_ = true;
  return {};
}

Result<WebKitWebContext*> GtkPlatform::web_context() {
  if (web_context_) return web_context_;
  if (auto loaded = load_webkit(); !loaded) return err(loaded.error());
  // The page's storage lives under the application identifier, whatever the
  // executable is called.
  GRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir_.c_str(), "base-cache-directory", cache_dir_.c_str(), nullptr));
  web_context_ = new_web_context(data.get());
  register_app_scheme(web_context_, assets_);
  if (automation_) enable_automation(*this, web_context_);
  return web_context_;
}

void GtkPlatform::run_loop() {
  if (quit_requested_) return;
  gtk_main();
}

void GtkPlatform::quit_loop() {
  quit_requested_ = true;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkPlatform::post(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

bool GtkPlatform::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void GtkPlatform::on_terminate_request(std::function<void()> fn) {
  on_terminate_ = std::move(fn);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(sig, on_signal, &on_terminate_);
}

void GtkPlatform::set_default_window_icon(std::span<const std::uint8_t> png) {
  GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(pixbuf);
  } else {
    // Windows simply have no default icon; the start goes on.
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

Result<std::shared_ptr<WindowImpl>> GtkPlatform::create_window(const WindowSpec& spec, WebviewHooks hooks) {
  if (!initialised_) return err("the platform is not initialised");
  return create_webview_window(*this, spec, std::move(hooks));
}

Result<void> GtkPlatform::open_url(const std::string& url) {
  GError* raw_error = nullptr;
  // The address goes to the desktop's URI handler as one argument; no shell involved.
  const bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (!opened) return err(error ? error->message : "cannot open the address");
  return {};
}

void GtkPlatform::flush_display() {
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void GtkPlatform::run_nested_until(std::function<bool()> done) {
  while (!done()) gtk_main_iteration_do(TRUE);
}

}  // namespace gtk
}  // namespace fw::platform

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fw/fault.hpp"
#include "fw/ipc.hpp"
#include "gobject_ref.hpp"
#include "gtk_platform.hpp"
#include "webkit_calls.hpp"

namespace fw::platform::gtk {
namespace {

constexpr const char* kMessageHandler = "ovfw";

// Whether a document's address lies in the embedded page's origin, as the toolkit's
// URI parser reads it (scheme, host and port; never a prefix of the text).
bool is_app_document(const char* uri) {
  if (!uri) return false;
  GUriRef parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed.get());
  const char* host = g_uri_get_host(parsed.get());
  if (!scheme || !host) return false;
  std::string origin = std::string(scheme) + "://" + host;
  if (const int port = g_uri_get_port(parsed.get()); port != -1) origin += ":" + std::to_string(port);
  return origin == fw::kAppOrigin;
}

// The address of a page of the embedded front-end: the app origin and its path.
std::string app_page_uri(const std::string& path) {
  return std::string(fw::kAppOrigin) + "/" + (path.empty() || path[0] != '/' ? path : path.substr(1));
}

// Shared between the window and every pending answer: answers go only to the document
// that asked (same view, same committed load).
struct ViewLink {
  WebKitWebView* view = nullptr;  // main thread only; null once destroyed
  std::uint64_t generation = 0;
};

class GtkWebviewWindow final : public WindowImpl {
 public:
  GtkWebviewWindow(GtkPlatform& platform, WebviewHooks hooks) : platform_(platform), hooks_(std::move(hooks)) {
    link_ = std::make_shared<ViewLink>();
  }
  ~GtkWebviewWindow() override = default;

  // A window whose native window lives until GTK destroys it: it keeps itself alive
  // until then, whoever else lets go of it.
  static Result<std::shared_ptr<GtkWebviewWindow>> create(GtkPlatform& platform, const WindowSpec& spec,
                                                          WebviewHooks hooks) {
    auto window = std::make_shared<GtkWebviewWindow>(platform, std::move(hooks));
    window->keep_alive_ = window;
    if (auto r = window->build(spec); !r) {
      if (window->has_native_window()) {
        window->close();
      } else {
        window->keep_alive_.reset();
      }
      return err(r.error());
    }
    return window;
  }

  Result<void> show() override {
    if (!window_) return err("the window is closed");
    gtk_widget_show(window_);
    return {};
  }
  Result<void> hide() override {
    if (!window_) return err("the window is closed");
    gtk_widget_hide(window_);
    return {};
  }
  Result<void> unminimize() override {
    if (!window_) return err("the window is closed");
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }
  Result<void> set_focus() override {
    if (!window_) return err("the window is closed");
    // Focusing never reveals a hidden window.
    if (gtk_widget_get_visible(window_)) gtk_window_present(GTK_WINDOW(window_));
    return {};
  }
  bool is_visible() override { return window_ && gtk_widget_get_visible(window_); }
  bool is_minimized() override {
    if (!window_) return false;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
  }
  void evaluate_script(const std::string& script) override {
    if (!link_->view) return;
    webkit_web_view_evaluate_javascript(link_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
  bool has_native_window() const { return window_ != nullptr; }
  void close() override {
    closing_by_app_ = true;
    if (window_) gtk_widget_destroy(window_);
  }

 private:
  Result<void> attach_view(const WindowSpec& spec);

  PageScriptSink make_sink() {
    std::weak_ptr<ViewLink> weak = link_;
    const std::uint64_t generation = link_->generation;
    GtkPlatform* platform = &platform_;
    return [weak, generation, platform](std::string script) {
      platform->post([weak, generation, script = std::move(script)] {
        auto link = weak.lock();
        if (!link || !link->view || link->generation != generation) return;
        webkit_web_view_evaluate_javascript(link->view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
      });
    };
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebviewWindow*>(data);
    if (!self->link_->view || !self->hooks_.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GStr text(jsc_value_to_string(value));
    const char* uri = webkit_web_view_get_uri(self->link_->view);
    // The bridge script is injected into top-level documents only and carries the
    // page key, so a message with the right key comes from the top frame.
    self->hooks_.on_message(text ? text.get() : "", uri ? uri : "", true, self->make_sink());
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebviewWindow*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) ++self->link_->generation;
    if (event == WEBKIT_LOAD_FINISHED) self->report_state(true);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    auto* self = static_cast<GtkWebviewWindow*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    bool allowed = self->hooks_.on_navigation ? self->hooks_.on_navigation(uri ? uri : "") : true;
    // The application has one window: a request for a new one is never granted; the
    // guard above has already sent an outside address to the browser.
    if (!allowed || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // The page records voice samples: microphone only, and only for the embedded page.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      const bool ours = is_app_document(webkit_web_view_get_uri(view));
      if (ours && webkit_user_media_permission_is_for_audio_device(media) &&
          !webkit_user_media_permission_is_for_video_device(media)) {
        webkit_permission_request_allow(request);
        return TRUE;
      }
    }
    webkit_permission_request_deny(request);
    return TRUE;
  }

  // Map, unmap, iconify and focus changes all land here; the hook hears each change once.
  void report_state(bool again = false) {
    if (!window_ || !hooks_.on_state_change) return;
    WindowState state;
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const GdkWindowState flags = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    state.visible = gtk_widget_get_mapped(window_) && !(flags & GDK_WINDOW_STATE_WITHDRAWN);
    state.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
    state.focused = gtk_window_is_active(GTK_WINDOW(window_));
    if (reported_ && state == last_state_ && !again) return;
    reported_ = true;
    last_state_ = state;
    hooks_.on_state_change(state);
  }
  static gboolean on_window_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkWebviewWindow*>(data)->report_state();
    return FALSE;
  }
  static void on_active_changed(GObject*, GParamSpec*, gpointer data) {
    static_cast<GtkWebviewWindow*>(data)->report_state();
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebviewWindow*>(data);
    self->window_ = nullptr;
    if (self->platform_.automation_view() == self->link_->view) self->platform_.set_automation_view(nullptr);
    self->link_->view = nullptr;
    if (self->ucm_) {
      g_signal_handlers_disconnect_by_data(self->ucm_.get(), self);
      self->ucm_.reset();
    }
    if (!self->closing_by_app_ && self->hooks_.on_closed) self->hooks_.on_closed();
    // The framework may drop its last reference inside on_closed; `self` is kept alive
    // by the reference held in `keep_alive_` until here.
    self->keep_alive_.reset();
  }

  // Makes the native window at once and its web view on the loop's next turn.
  Result<void> build(const WindowSpec& spec);

  std::shared_ptr<GtkWebviewWindow> keep_alive_;
  GtkPlatform& platform_;
  WebviewHooks hooks_;
  std::shared_ptr<ViewLink> link_;
  GtkWidget* window_ = nullptr;
  GRef<WebKitUserContentManager> ucm_;
  bool closing_by_app_ = false;
  bool reported_ = false;
  WindowState last_state_;

};

std::string css_color(const Color& c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%u,%u,%u,%.3f)", c.r, c.g, c.b, c.a / 255.0);
  return buf;
}

Result<void> GtkWebviewWindow::build(const WindowSpec& spec) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), spec.width, spec.height);
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable ? TRUE : FALSE);
  if (spec.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  if (spec.background) {
    // Until the page paints, window and web view show the background colour.
    GRef<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = "window { background-color: " + css_color(*spec.background) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect_after(window_, "map-event", G_CALLBACK(on_window_event), this);
  g_signal_connect_after(window_, "unmap-event", G_CALLBACK(on_window_event), this);
  g_signal_connect_after(window_, "window-state-event", G_CALLBACK(on_window_event), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  gtk_widget_realize(window_);

  // The web view follows on the loop's next turn: starting the web engine is the
  // costliest part of a window, and what the caller starts next (the back end) need
  // not wait for it. Anything posted after this call finds the view in place.
  std::weak_ptr<GtkWebviewWindow> weak = keep_alive_;
  platform_.post([weak, spec] {
    auto self = weak.lock();
    if (!self || !self->window_) return;  // closed before its view was made
    if (auto r = self->attach_view(spec); !r) {
      if (self->hooks_.on_view_failed) {
        self->hooks_.on_view_failed(PageFailure{kWebKitEngine, kWebKitLibrary, r.error()});
        return;
      }
      // A window without its page is of no use to anyone: end as a failed build does.
      report_fault("cannot make the web view: " + r.error());
      std::_Exit(101);
    }
  });
  return {};
}

Result<void> GtkWebviewWindow::attach_view(const WindowSpec& spec) {
  auto context = platform_.web_context();
  if (!context) return err(context.error());
  ucm_.reset(webkit_user_content_manager_new());
  const std::string allowed_pages = std::string(fw::kAppOrigin) + "/*";
  const char* allow[] = {allowed_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      hooks_.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      allow, nullptr);
  webkit_user_content_manager_add_script(ucm_.get(), script);
  webkit_user_script_unref(script);
  g_signal_connect(ucm_.get(), (std::string("script-message-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), this);
  if (!webkit_user_content_manager_register_script_message_handler(ucm_.get(), kMessageHandler)) {
    return err("cannot register the page message handler");
  }

  GRef<WebKitSettings> settings(webkit_settings_new());
  apply_renderer_settings(settings.get());

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *context,
                                            "user-content-manager", ucm_.get(), "settings", settings.get(),
                                            "is-controlled-by-automation", platform_.automation() ? TRUE : FALSE,
                                            nullptr));
  link_->view = WEBKIT_WEB_VIEW(view);
  if (platform_.automation() && !platform_.automation_view()) platform_.set_automation_view(link_->view);
  if (spec.background) {
    GdkRGBA rgba{spec.background->r / 255.0, spec.background->g / 255.0, spec.background->b / 255.0,
                 spec.background->a / 255.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);

  gtk_container_add(GTK_CONTAINER(window_), view);
  gtk_widget_show(view);

  const std::string uri = spec.url.kind == WebviewUrl::Kind::App ? app_page_uri(spec.url.value) : spec.url.value;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  if (spec.visible) gtk_widget_show(window_);
  return {};
}

}  // namespace

Result<std::shared_ptr<WindowImpl>> create_webview_window(GtkPlatform& platform, const WindowSpec& spec,
                                                          WebviewHooks hooks) {
  auto window = GtkWebviewWindow::create(platform, spec, std::move(hooks));
  if (!window) return err(window.error());
  return std::shared_ptr<WindowImpl>(*window);
}

}  // namespace fw::platform::gtk

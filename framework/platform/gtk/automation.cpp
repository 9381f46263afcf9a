// WebDriver automation of the main window (OVFW_AUTOMATION=1): WebKitWebDriver starts the
// application with WEBKIT_INSPECTOR_SERVER set and asks the web context for a session; the
// session is handed the main window's web view. Everything else runs as in a normal start.
#include <cstdlib>
#include <cstring>

#include "gtk_platform.hpp"
#include "webkit_calls.hpp"

namespace fw::platform::gtk {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* platform = static_cast<GtkPlatform*>(data);
  // The session takes a reference only for views it creates; ours belongs to its window.
  return platform->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_get_prgname() ? g_get_prgname() : "ovfw");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool automation_requested() {
  const char* value = std::getenv("OVFW_AUTOMATION");
  return value && std::strcmp(value, "1") == 0;
}

void enable_automation(GtkPlatform& platform, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &platform);
}

}  // namespace fw::platform::gtk

#pragma once
// The web engine's entry points. WebKitGTK is not linked into the program: binding its
// libraries is most of what a program that links it does before main, so it is loaded
// when the first web view is made, once the rest of the start is under way. Code that
// calls the engine includes webkit_calls.hpp, which routes the calls here.
#include <webkit2/webkit2.h>

#include "fw/result.hpp"

// Every engine function the framework calls.
#define OVFW_WEBKIT_ENTRY_POINTS(X) \
  X(webkit_application_info_new) \
  X(webkit_application_info_set_name) \
  X(webkit_application_info_unref) \
  X(webkit_automation_session_set_application_info) \
  X(webkit_web_context_set_automation_allowed) \
  X(jsc_value_is_string) \
  X(jsc_value_to_string) \
  X(webkit_javascript_result_get_js_value) \
  X(webkit_navigation_action_get_request) \
  X(webkit_navigation_policy_decision_get_navigation_action) \
  X(webkit_navigation_policy_decision_get_type) \
  X(webkit_permission_request_allow) \
  X(webkit_permission_request_deny) \
  X(webkit_policy_decision_ignore) \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled) \
  X(webkit_security_manager_register_uri_scheme_as_secure) \
  X(webkit_settings_new) \
  X(webkit_settings_set_enable_back_forward_navigation_gestures) \
  X(webkit_settings_set_enable_developer_extras) \
  X(webkit_settings_set_enable_media_stream) \
  X(webkit_settings_set_enable_write_console_messages_to_stdout) \
  X(webkit_settings_set_hardware_acceleration_policy) \
  X(webkit_settings_set_javascript_can_access_clipboard) \
  X(webkit_uri_request_get_uri) \
  X(webkit_uri_scheme_request_finish_with_response) \
  X(webkit_uri_scheme_request_get_uri) \
  X(webkit_uri_scheme_response_new) \
  X(webkit_uri_scheme_response_set_content_type) \
  X(webkit_uri_scheme_response_set_status) \
  X(webkit_user_content_manager_add_script) \
  X(webkit_user_content_manager_new) \
  X(webkit_user_content_manager_register_script_message_handler) \
  X(webkit_user_media_permission_is_for_audio_device) \
  X(webkit_user_media_permission_is_for_video_device) \
  X(webkit_user_media_permission_request_get_type) \
  X(webkit_user_script_new) \
  X(webkit_user_script_unref) \
  X(webkit_web_context_get_security_manager) \
  X(webkit_web_context_get_type) \
  X(webkit_memory_pressure_settings_new) \
  X(webkit_memory_pressure_settings_free) \
  X(webkit_memory_pressure_settings_set_memory_limit) \
  X(webkit_memory_pressure_settings_set_conservative_threshold) \
  X(webkit_memory_pressure_settings_set_strict_threshold) \
  X(webkit_memory_pressure_settings_set_poll_interval) \
  X(webkit_web_context_register_uri_scheme) \
  X(webkit_web_view_evaluate_javascript) \
  X(webkit_web_view_get_type) \
  X(webkit_web_view_get_uri) \
  X(webkit_web_view_load_uri) \
  X(webkit_web_view_set_background_color) \
  X(webkit_website_data_manager_new)

namespace fw::platform::gtk {

// The engine as the user knows it, and the library of its WebKitGTK 4.1 API (its
// dependencies, JavaScriptCore among them, come with it).
inline constexpr const char* kWebKitEngine = "WebKitGTK";
inline constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

struct WebKitLibrary {
#define OVFW_WEBKIT_MEMBER(name) decltype(&::name) name = nullptr;
  OVFW_WEBKIT_ENTRY_POINTS(OVFW_WEBKIT_MEMBER)
#undef OVFW_WEBKIT_MEMBER
};

// Loads the engine once (main thread). The error is the loader's own account of what
// could not be loaded.
Result<void> load_webkit();

// The engine's entry points; valid once load_webkit() has succeeded.
const WebKitLibrary& webkit();

}  // namespace fw::platform::gtk

/*
 * Redirects engine calls written in the usual C style to the function pointers that load_webkit()
 * fills in, so the calling code needs no link-time dependency on the engine for these names. The
 * order matters: the engine's own headers and the table's declaration have to be read before the
 * defines, which would otherwise rewrite the declarations themselves. An expansion fetches its
 * pointer through webkit() when the call runs, so load_webkit() must have succeeded by then;
 * GtkPlatform::web_context() sees to that before its first engine call.
 */
#pragma once
// Included last by code that calls the web engine: each engine function named below
// (and the type macros built on them) goes through the entry points loaded at run time.
#include "webkit_library.hpp"

// The define replaces only the name, leaving the argument list as written. The same name inside
// the expansion is not expanded again, so it ends as a member of the table. A new engine function
// needs both a member there and a define here: without the member the call does not compile, and
// without the define it refers to the real symbol and needs the library at link time.
#define webkit_application_info_new ::fw::platform::gtk::webkit().webkit_application_info_new
#define webkit_application_info_set_name ::fw::platform::gtk::webkit().webkit_application_info_set_name
// Application info is reference-counted but no GObject, so GRef cannot hold it;
// on_automation_started() releases its reference by hand once the session has the info.
#define webkit_application_info_unref ::fw::platform::gtk::webkit().webkit_application_info_unref
#define webkit_automation_session_set_application_info ::fw::platform::gtk::webkit().webkit_automation_session_set_application_info
#define webkit_web_context_set_automation_allowed ::fw::platform::gtk::webkit().webkit_web_context_set_automation_allowed

// The jsc_ functions belong to JavaScriptCore, a library the engine depends on; dlsym() on the
// engine's handle searches such dependencies too.
#define jsc_value_is_string ::fw::platform::gtk::webkit().jsc_value_is_string
// Returns a new string that the caller releases with g_free(), as GStr does.
#define jsc_value_to_string ::fw::platform::gtk::webkit().jsc_value_to_string
#define webkit_javascript_result_get_js_value ::fw::platform::gtk::webkit().webkit_javascript_result_get_js_value
#define webkit_navigation_action_get_request ::fw::platform::gtk::webkit().webkit_navigation_action_get_request
#define webkit_navigation_policy_decision_get_navigation_action ::fw::platform::gtk::webkit().webkit_navigation_policy_decision_get_navigation_action
// Called through the engine's cast and type-check macros for navigation decisions, not by name.
// Those macros expand where they are used, so this define reaches them although they were defined
// earlier.
#define webkit_navigation_policy_decision_get_type ::fw::platform::gtk::webkit().webkit_navigation_policy_decision_get_type
#define webkit_permission_request_allow ::fw::platform::gtk::webkit().webkit_permission_request_allow
#define webkit_permission_request_deny ::fw::platform::gtk::webkit().webkit_permission_request_deny
#define webkit_policy_decision_ignore ::fw::platform::gtk::webkit().webkit_policy_decision_ignore
#define webkit_security_manager_register_uri_scheme_as_cors_enabled ::fw::platform::gtk::webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled
#define webkit_security_manager_register_uri_scheme_as_secure ::fw::platform::gtk::webkit().webkit_security_manager_register_uri_scheme_as_secure
#define webkit_settings_new ::fw::platform::gtk::webkit().webkit_settings_new
#define webkit_settings_set_enable_back_forward_navigation_gestures ::fw::platform::gtk::webkit().webkit_settings_set_enable_back_forward_navigation_gestures
#define webkit_settings_set_enable_developer_extras ::fw::platform::gtk::webkit().webkit_settings_set_enable_developer_extras
#define webkit_settings_set_enable_media_stream ::fw::platform::gtk::webkit().webkit_settings_set_enable_media_stream
#define webkit_settings_set_enable_write_console_messages_to_stdout ::fw::platform::gtk::webkit().webkit_settings_set_enable_write_console_messages_to_stdout
#define webkit_settings_set_hardware_acceleration_policy ::fw::platform::gtk::webkit().webkit_settings_set_hardware_acceleration_policy
#define webkit_settings_set_javascript_can_access_clipboard ::fw::platform::gtk::webkit().webkit_settings_set_javascript_can_access_clipboard
#define webkit_uri_request_get_uri ::fw::platform::gtk::webkit().webkit_uri_request_get_uri
#define webkit_uri_scheme_request_finish_with_response ::fw::platform::gtk::webkit().webkit_uri_scheme_request_finish_with_response
#define webkit_uri_scheme_request_get_uri ::fw::platform::gtk::webkit().webkit_uri_scheme_request_get_uri
// Takes the stream's length in bytes, or -1 when unknown; finish() passes the exact size.
#define webkit_uri_scheme_response_new ::fw::platform::gtk::webkit().webkit_uri_scheme_response_new
#define webkit_uri_scheme_response_set_content_type ::fw::platform::gtk::webkit().webkit_uri_scheme_response_set_content_type
#define webkit_uri_scheme_response_set_status ::fw::platform::gtk::webkit().webkit_uri_scheme_response_set_status
#define webkit_user_content_manager_add_script ::fw::platform::gtk::webkit().webkit_user_content_manager_add_script
#define webkit_user_content_manager_new ::fw::platform::gtk::webkit().webkit_user_content_manager_new
#define webkit_user_content_manager_register_script_message_handler ::fw::platform::gtk::webkit().webkit_user_content_manager_register_script_message_handler
#define webkit_user_media_permission_is_for_audio_device ::fw::platform::gtk::webkit().webkit_user_media_permission_is_for_audio_device
#define webkit_user_media_permission_is_for_video_device ::fw::platform::gtk::webkit().webkit_user_media_permission_is_for_video_device
#define webkit_user_media_permission_request_get_type ::fw::platform::gtk::webkit().webkit_user_media_permission_request_get_type
#define webkit_user_script_new ::fw::platform::gtk::webkit().webkit_user_script_new
// User scripts, like application info, are not GObjects and have their own unref.
#define webkit_user_script_unref ::fw::platform::gtk::webkit().webkit_user_script_unref
// The manager returned belongs to the context, so register_app_scheme() keeps a plain pointer and
// does not unref it.
#define webkit_web_context_get_security_manager ::fw::platform::gtk::webkit().webkit_web_context_get_security_manager
// Behind WEBKIT_TYPE_WEB_CONTEXT and WEBKIT_WEB_CONTEXT(), so new_web_context() needs the loaded
// engine even for its cast.
#define webkit_web_context_get_type ::fw::platform::gtk::webkit().webkit_web_context_get_type
#define webkit_memory_pressure_settings_new ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_new
#define webkit_memory_pressure_settings_free ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_free
#define webkit_memory_pressure_settings_set_memory_limit ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_set_memory_limit
// Thresholds are fractions of the memory limit: with 400 and 0.3, as new_web_context() sets them,
// the conservative step starts at 120.
#define webkit_memory_pressure_settings_set_conservative_threshold ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_set_conservative_threshold
#define webkit_memory_pressure_settings_set_strict_threshold ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_set_strict_threshold
#define webkit_memory_pressure_settings_set_poll_interval ::fw::platform::gtk::webkit().webkit_memory_pressure_settings_set_poll_interval
#define webkit_web_context_register_uri_scheme ::fw::platform::gtk::webkit().webkit_web_context_register_uri_scheme
// Asynchronous: it returns before the script has run, and a result arrives only through the
// callback.
#define webkit_web_view_evaluate_javascript ::fw::platform::gtk::webkit().webkit_web_view_evaluate_javascript
#define webkit_web_view_get_type ::fw::platform::gtk::webkit().webkit_web_view_get_type
#define webkit_web_view_get_uri ::fw::platform::gtk::webkit().webkit_web_view_get_uri
#define webkit_web_view_load_uri ::fw::platform::gtk::webkit().webkit_web_view_load_uri
#define webkit_web_view_set_background_color ::fw::platform::gtk::webkit().webkit_web_view_set_background_color
// Variadic, taking property names and values up to a closing nullptr; leaving that out makes it
// read past the arguments.
#define webkit_website_data_manager_new ::fw::platform::gtk::webkit().webkit_website_data_manager_new

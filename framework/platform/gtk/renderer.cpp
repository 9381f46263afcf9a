#include <cstdlib>
#include <cstring>

#include "gtk_platform.hpp"
#include "webkit_calls.hpp"

namespace fw::platform::gtk {

bool gpu_rendering_requested() {
  const char* gpu = std::getenv("OVFW_GPU");
  return gpu && std::strcmp(gpu, "1") == 0;
}

bool open_display() {
  // GDK probes OpenGL when it opens the display (loading the GL driver, in software
  // the whole LLVM rasteriser), which is the larger part of gtk_init. In software
  // rendering nothing draws with GDK's GL, so the probe is skipped; a GDK_GL set by
  // the user is left as it is. Read once, here: the variable is dropped right after.
  const bool skip_gl = !gpu_rendering_requested() && !g_getenv("GDK_GL");
  if (skip_gl) g_setenv("GDK_GL", "disable", TRUE);
  const bool opened = gtk_init_check(nullptr, nullptr);
  if (skip_gl) g_unsetenv("GDK_GL");
  return opened;
}

void apply_renderer_settings(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Compositing on the GPU draws nothing on some drivers and in virtual displays; the
  // default here is software rendering, OVFW_GPU=1 turns the GPU path on.
  webkit_settings_set_hardware_acceleration_policy(settings, gpu_rendering_requested()
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace fw::platform::gtk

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

namespace {

// The web process's memory handler. With the engine's defaults (a limit of the machine's memory,
// at most 3 GB, acting from a third of it) it never acts in this app's range, and the process keeps
// memory from pages already left, visit after visit, giving it back only now and then: a long
// session of route changes grew by about 9 MB per 100 switches. Checked every 10 s, past the strict
// mark (180 MB, above what the warm app holds with two malloc arenas) the engine drops compiled
// code, decoded resources and caches and collects its script heap in full, which holds the process
// in a band instead (bench/route_memory.mjs). The conservative step alone (caches and a collection)
// did not, nor did a strict mark of 240 MB once the arenas no longer carried the process past it.
constexpr unsigned kMemoryLimitMiB = 400;
constexpr double kConservativeThreshold = 0.3;
constexpr double kStrictThreshold = 0.45;
constexpr double kPollIntervalSeconds = 10;
static_assert(0 < kConservativeThreshold && kConservativeThreshold < kStrictThreshold && kStrictThreshold < 1,
              "the engine takes thresholds as fractions of the limit, conservative below strict");

}  // namespace

void set_web_process_allocator() {
  // The web process shows video after video, each player's media pipeline on threads of its own,
  // and glibc gives each new thread a malloc arena of its own (up to eight a core). What those
  // threads free stays in their arenas, in pages still partly used, which the memory handler does
  // not give back: after a few hundred route changes the process held 50-80 MB more while its live
  // malloc heap stayed under 30 MB (heaptrack). Two arenas for the whole process reuse what is
  // freed. The engine's processes inherit it; so does the back end, which allocates little
  // through malloc. A value of the user's is kept.
  g_setenv("MALLOC_ARENA_MAX", "2", FALSE);
}

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictThreshold);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPollIntervalSeconds);
  // Kill threshold stays at the engine's default (none): the page is the whole app.
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace fw::platform::gtk

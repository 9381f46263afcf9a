/*
 * Passes usable environment values on to the framework's hooks, then enables the back end's test
 * switches whether or not those values were set.
 */
#include "test_hooks_from_env.hpp"

#include <chrono>
#include <cstdlib>

#include "fw/test_hooks.hpp"
#include "sidecar/test_hooks.hpp"

namespace ovtest {

void apply_test_hooks_from_env() {
  if (const char* value = std::getenv("OVFW_DIALOG_AUTOCLOSE_MS"); value && *value) {
    char* end = nullptr;
    long ms = std::strtol(value, &end, 10);
    // "250x" stops at the x and is ignored whole; 3600000 is already out of range.
    if (*end == '\0' && ms >= 0 && ms < 3600000)
      fw::test_hooks::close_message_boxes_after(std::chrono::milliseconds(ms));
  }
  if (const char* library = std::getenv("OVFW_WEB_ENGINE_LIBRARY"); library && *library)
    fw::test_hooks::load_web_engine_from(library);
  ov::sidecar::test_hooks::pass_backend_test_switches();
}

}  // namespace ovtest

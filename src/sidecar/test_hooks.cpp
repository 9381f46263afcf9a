/*
 * Holds one process-wide flag that starts off and can only be turned on; it is atomic, so threads
 * can share it.
 */
#include "test_hooks.hpp"

#include <atomic>

namespace ov::sidecar::test_hooks {

namespace {
std::atomic<bool> g_pass_test_switches{false};
}

void pass_backend_test_switches() { g_pass_test_switches.store(true); }

bool backend_test_switches_passed() { return g_pass_test_switches.load(); }

}  // namespace ov::sidecar::test_hooks

#pragma once
// Switches of the shell's own that only its test build turns on; the shipped shell never
// calls them.
namespace ov::sidecar::test_hooks {

// The back end's test switches in the shell's environment (kBackendTestSwitches) reach
// the back end, as they do where tests start it themselves.
void pass_backend_test_switches();

bool backend_test_switches_passed();

}  // namespace ov::sidecar::test_hooks

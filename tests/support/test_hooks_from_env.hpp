#pragma once
// Test builds only: turns the framework's test hooks on from the environment.
//   OVFW_DIALOG_AUTOCLOSE_MS=<n>        every message box closes by itself after n ms
//   OVFW_WEB_ENGINE_LIBRARY=<file>      the web engine is loaded from this library
// and lets the back end's test switches (OV_E2E_PROBE, OVSERVER_START_GATE, …) reach it.
namespace ovtest {

void apply_test_hooks_from_env();

}  // namespace ovtest

#pragma once
// Switches that only test builds of an application turn on; a shipped build never
// calls them, and nothing in the framework reads them from the environment.
#include <chrono>
#include <string>

namespace fw::test_hooks {

// Every message box closes by itself after `delay`, as if the user pressed OK, so a
// test of a failing start never waits for a person.
void close_message_boxes_after(std::chrono::milliseconds delay);

// The web engine is loaded from `library_file` instead of its own library, so a test
// can see how a missing or broken engine is reported.
void load_web_engine_from(std::string library_file);

}  // namespace fw::test_hooks

#pragma once
// The run routine: builds the application and runs its event loop until the process
// ends.
#include <string>
#include <vector>

#include "fw/builder.hpp"

namespace ov {

// Steps 1-11: facilities, IPC handler, state objects, setup hook, in that order.
fw::Builder make_builder(std::vector<std::string> args);

// The context: built-in configuration, package information, embedded page and icon.
fw::Result<fw::Context> make_context();

// Never returns: the process ends inside the event loop with the exit request's code
// (101 when the context cannot be created or the build fails).
[[noreturn]] void run_app(int argc, char** argv);

}  // namespace ov

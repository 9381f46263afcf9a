#pragma once
// Registration of the child-process facility with the application builder. The page
// is granted none of its commands, so it exposes none; the shell uses the facility
// from C++ through fw::process::Command.
#include "fw/plugin.hpp"

namespace fw::process {

class ProcessFacility final : public fw::Plugin {
 public:
  ProcessFacility() : fw::Plugin("shell") {}
};

}  // namespace fw::process

#pragma once
// Process-control facility ("process"): the page's "restart" and "exit" commands.
#include "fw/plugin.hpp"

namespace fw {

class ProcessControl final : public Plugin {
 public:
  ProcessControl();
};

}  // namespace fw

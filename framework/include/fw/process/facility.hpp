#pragma once
// Registration of the child-process facility with the application builder. The page
// is granted none of its commands, so it exposes none; the shell uses the facility
// from C++ through fw::process::Command.
#include "fw/plugin.hpp"
#include "fw/process/job.hpp"
#include "fw/run_event.hpp"

namespace fw::process {

class ProcessFacility final : public fw::Plugin {
 public:
  ProcessFacility() : fw::Plugin("shell") {}

  // Once the loop has ended, the jobs kept open until exit end their processes and
  // their guardians are collected, before the process ends or its image is replaced
  // by a restart (where nobody would collect them).
  void on_run_event(const AppHandle&, const RunEvent& event) override {
    if (event.kind == RunEvent::Kind::Exit) close_kept_jobs();
  }
};

}  // namespace fw::process

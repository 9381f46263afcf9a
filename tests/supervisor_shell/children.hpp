#pragma once
// Real children standing in for the back end in the tests of its supervision.
#include <chrono>
#include <stdexcept>
#include <utility>

#include "fw/process/command.hpp"

namespace ov::test {

// A child that runs until it is killed.
inline fw::process::Spawned sleeper() {
  auto cmd = fw::process::Command::program("/bin/sleep");
  cmd.arg("1000");
  auto spawned = std::move(cmd).spawn();
  if (!spawned) throw std::runtime_error("no sleeper: " + spawned.error());
  return std::move(*spawned);
}

// A child that has already ended by itself (exit code 3), its end seen.
inline fw::process::Spawned ended_child() {
  auto cmd = fw::process::Command::program("/bin/sh");
  cmd.arg("-c").arg("exit 3");
  auto spawned = std::move(cmd).spawn();
  if (!spawned) throw std::runtime_error("no child: " + spawned.error());
  if (!spawned->child.exit_watch().wait(std::chrono::seconds(30))) throw std::runtime_error("the child did not end");
  return std::move(*spawned);
}

}  // namespace ov::test

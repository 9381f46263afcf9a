#pragma once
// Shared between a Child handle and the thread that watches the child.
#include <sys/types.h>

#include <mutex>
#include <optional>

namespace fw::process::detail {

struct ChildState {
  pid_t pid = -1;
  int pidfd = -1;     // stays valid after the pid is reused
  int stdin_fd = -1;  // write end of the child's standard input

  std::mutex m;
  bool reaped = false;  // once true, `pid` may name another process: never signal it
  std::optional<int> code;
  std::optional<int> signal;

  ~ChildState();
  // Collects the child's exit status if it has ended. Call with `m` held.
  void try_reap_locked();
};

}  // namespace fw::process::detail

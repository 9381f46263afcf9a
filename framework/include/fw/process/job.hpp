#pragma once
// A kill-on-close job: every process assigned to it, and every process those start,
// ends when the job is closed — also when the owning process dies without warning.
//
// On Linux a small guardian process (forked from the owner, in a session of its own)
// holds one end of a socket; the owner holds the other. When the owner's end closes,
// by close() or because the owner died, the guardian stops and then kills every
// process of the assigned children's sessions and process trees.
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/result.hpp"
#include "fw/sys/handle.hpp"

namespace fw::process {

// A reference to a running process that stays valid even if its id is reused.
class ProcessRef {
 public:
  static fw::Result<ProcessRef> open(std::uint32_t pid);
  ProcessRef(ProcessRef&& o) noexcept;
  ProcessRef& operator=(ProcessRef&& o) noexcept;
  ProcessRef(const ProcessRef&) = delete;
  ProcessRef& operator=(const ProcessRef&) = delete;
  ~ProcessRef();

  std::uint32_t pid() const { return pid_; }
  fw::sys::NativeHandle native_handle() const { return handle_; }

 private:
  ProcessRef(std::uint32_t pid, fw::sys::NativeHandle handle) : pid_(pid), handle_(handle) {}
  std::uint32_t pid_ = 0;
  fw::sys::NativeHandle handle_ = fw::sys::kNoHandle;
};

class Job {
 public:
  static fw::Result<Job> create();
  Job(Job&& o) noexcept;
  Job& operator=(Job&& o) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Closing the last handle of a kill-on-close job ends its processes.
  ~Job();

  // Arms the job: from now on closing it kills its processes.
  fw::Result<void> set_kill_on_close();
  fw::Result<void> assign(const ProcessRef& process);
  void close();
  // Keeps the job open for the rest of this process's life, owned by nobody; an
  // orderly stop of one of its processes closes it early (close_kept_jobs_holding).
  void keep_open_until_exit() &&;

  // The guardian's process id (0 when the job is closed).
  std::uint32_t guardian_pid() const { return guardian_pid_; }

 private:
  Job(fw::sys::NativeHandle handle, std::uint32_t guardian) : handle_(handle), guardian_pid_(guardian) {}
  fw::sys::NativeHandle handle_ = fw::sys::kNoHandle;
  std::uint32_t guardian_pid_ = 0;
  std::vector<std::uint32_t> assigned_;
};

// Closes the jobs kept open until exit that hold `pid`, and returns once their
// processes have ended: `pid` with everything it started, also what left its process
// group or session. Child::kill does this first, so an orderly stop leaves nothing.
void close_kept_jobs_holding(std::uint32_t pid);

// Closes every job kept open until exit (before this process ends or is replaced).
void close_kept_jobs();

}  // namespace fw::process

#pragma once
// A kill-on-close job: every process assigned to it, and every process those start,
// ends when the job is closed — also when the owning process dies without warning.
//
// On Linux a small guardian process (started by the owner, in a session of its own)
// holds one end of a socket; the owner holds the other. When the owner's end closes,
// by close() or because the owner died, the guardian stops and then kills every
// process of the assigned children's sessions and process trees, and ends once they
// are gone (or after kGuardianEndBound, for a process that cannot end at once).
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "fw/result.hpp"
#include "fw/sys/handle.hpp"

namespace fw::process {

// How long the owner waits for each answer of the guardian; a job whose guardian does
// not answer in time is closed, its guardian ended.
inline constexpr std::chrono::milliseconds kGuardianReplyBound{5000};
// How long the guardian waits, after killing its processes, for them to be gone.
inline constexpr std::chrono::milliseconds kGuardianEndBound{5000};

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
  // Returns once the job's processes are gone (within the guardian's bound).
  void close();
  // Keeps the job open for the rest of this process's life, owned by nobody; an
  // orderly stop of one of its processes closes it early (close_kept_jobs_holding).
  void keep_open_until_exit() &&;

  // The guardian's process id (0 when the job is closed).
  std::uint32_t guardian_pid() const { return guardian_pid_; }

 private:
  Job(fw::sys::NativeHandle handle, std::uint32_t guardian, fw::sys::NativeHandle guardian_handle)
      : handle_(handle), guardian_pid_(guardian), guardian_handle_(guardian_handle) {}
  // A guardian that did not answer in time is out of step with us: end it, close the job.
  fw::Result<void> judge(fw::Result<void> answer, bool timed_out);

  fw::sys::NativeHandle handle_ = fw::sys::kNoHandle;
  std::uint32_t guardian_pid_ = 0;
  fw::sys::NativeHandle guardian_handle_ = fw::sys::kNoHandle;  // the guardian process
  std::vector<std::uint32_t> assigned_;
};

// Closes the jobs kept open until exit that hold `pid`, and returns once their
// processes have ended: `pid` with everything it started, also what left its process
// group or session. Child::kill does this first, so an orderly stop leaves nothing.
void close_kept_jobs_holding(std::uint32_t pid);

// Closes every job kept open until exit (before this process ends or is replaced).
void close_kept_jobs();

}  // namespace fw::process

#include "kill_on_close.hpp"

#include <string>

#include "console.hpp"
#include "fw/process/job.hpp"

namespace ov::sidecar {

void bind_to_kill_on_close_job(std::uint32_t pid) {
  auto job = fw::process::Job::create();
  if (!job) {
    console::err("[proctree] CreateJobObject failed: " + job.error() + "\n");
    return;
  }
  // On each failure below the job is closed as it goes out of scope.
  if (auto r = job->set_kill_on_close(); !r) {
    console::err("[proctree] SetInformationJobObject failed: " + r.error() + "\n");
    return;
  }
  auto process = fw::process::ProcessRef::open(pid);
  if (!process) {
    console::err("[proctree] OpenProcess(" + std::to_string(pid) + ") failed: " + process.error() + "\n");
    return;
  }
  auto assigned = job->assign(*process);
  { auto closed = std::move(*process); }  // the process reference is closed in any case
  if (!assigned) {
    console::err("[proctree] AssignProcessToJobObject failed: " + assigned.error() + "\n");
    return;
  }
  console::out("[proctree] sidecar pid=" + std::to_string(pid) + " bound to kill-on-close job\n");
  // Stored nowhere: it closes when this process ends, and that ends the back end.
  std::move(*job).keep_open_until_exit();
}

}  // namespace ov::sidecar

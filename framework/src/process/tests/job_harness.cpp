// Test helper: binds a small process tree to a kill-on-close job, then waits to be
// killed. Usage: fw_job_harness <folder>; the tree writes its pids into <folder>.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fw/process/command.hpp"
#include "fw/process/job.hpp"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  auto job = fw::process::Job::create();
  if (!job || !job->set_kill_on_close()) return 3;

  auto put = [&](const std::string& name, const std::string& pid_expr) {
    return "echo " + pid_expr + " > '" + dir + "/" + name + ".tmp' && mv '" + dir + "/" + name + ".tmp' '" + dir +
           "/" + name + "'";
  };
  std::string script = "sleep 1000 & " + put("grandchild", "$!") + "; " +
                       "setsid sh -c \"" + put("escaped", "\\$\\$") + "; exec sleep 1000\" & " +
                       put("backend", "$$") + "; wait";
  auto cmd = fw::process::Command::program("/bin/sh");
  cmd.arg("-c").arg(script);
  bool bound = false;
  cmd.before_resume([&](std::uint32_t pid) {
    auto ref = fw::process::ProcessRef::open(pid);
    bound = ref && job->assign(*ref);
  });
  auto spawned = std::move(cmd).spawn();
  if (!spawned || !bound) return 4;
  std::move(*job).keep_open_until_exit();
  for (;;) pause();
}

// Test helper: binds a small process tree to a kill-on-close job, then waits to be
// killed. Usage: fw_job_harness <folder>; the tree writes its pids into <folder>.
// fw_job_harness --die-before-resume <folder>: dies by SIGKILL while a child it is
// spawning waits to be let run; the child's pid goes to <folder>/child first.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fw/process/command.hpp"
#include "fw/process/job.hpp"

int die_before_resume(const std::string& dir) {
  auto cmd = fw::process::Command::program("/bin/sleep");
  cmd.arg("1000");
  cmd.before_resume([&](std::uint32_t pid) {
    {
      std::ofstream(dir + "/child.tmp") << pid;
    }
    std::rename((dir + "/child.tmp").c_str(), (dir + "/child").c_str());
    ::kill(::getpid(), SIGKILL);
  });
  (void)std::move(cmd).spawn();
  return 5;  // not reached
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--die-before-resume") return die_before_resume(argv[2]);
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

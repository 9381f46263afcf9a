// Linux kill-on-close job, the owner's side. The owner starts a guardian process
// (job_guardian.cpp) in a session of its own; the two talk over a SOCK_SEQPACKET pair.
// The guardian outlives nothing but its owner: when the owner's end of the socket
// closes — orderly or because the owner was killed — it ends every process of its jobs.
//
// The guardian is the small helper `ovfw-job` installed beside the executable; where
// it is missing, the owner's own binary is executed again in guardian mode, which works
// everywhere but starts slower. Either way it is a fresh exec, not a bare fork, so it
// keeps no copy-on-write image of the owner's memory for the owner's whole life.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "fw/process/job.hpp"
#include "fw/sys/process.hpp"
#include "job_protocol.hpp"
#include "os_error.hpp"

extern char** environ;

namespace fw::process {

using detail::os_error_text;

namespace {

constexpr const char* kGuardianHelperName = "ovfw-job";

// Sends one message and reads the guardian's answer, waiting no longer than
// kGuardianReplyBound for it; `timed_out` tells that the answer did not come.
fw::Result<void> exchange(int fd, const JobMessage& m, int pass_fd, bool& timed_out) {
  timed_out = false;
  if (fd < 0) return fw::err(os_error_text(EBADF));
  iovec iov{const_cast<JobMessage*>(&m), sizeof m};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
  if (pass_fd >= 0) {
    std::memset(ctrl, 0, sizeof ctrl);
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pass_fd, sizeof(int));
  }
  ssize_t n;
  do n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) return fw::err(os_error_text(errno));
  const auto deadline = std::chrono::steady_clock::now() + kGuardianReplyBound;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int r = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fw::err(os_error_text(errno));
    if (r > 0) break;
    timed_out = true;
    return fw::err("the job's guardian did not answer within " + std::to_string(kGuardianReplyBound.count()) + " ms");
  }
  int answer = 0;
  do n = ::recv(fd, &answer, sizeof answer, MSG_DONTWAIT);
  while (n < 0 && errno == EINTR);
  if (n < 0) return fw::err(os_error_text(errno));
  if (n != static_cast<ssize_t>(sizeof answer)) return fw::err(os_error_text(EPIPE));
  if (answer != 0) return fw::err(os_error_text(answer));
  return {};
}

// Jobs kept open until exit: their socket, their guardian and the processes assigned.
struct KeptJob {
  int fd;
  int guardian;  // the guardian's process handle
  std::vector<std::uint32_t> members;
};

std::mutex g_kept_mu;
std::vector<KeptJob>& kept_jobs() {
  static auto* jobs = new std::vector<KeptJob>;  // never destroyed: used until _exit
  return *jobs;
}

// Closing the socket tells the guardian to end its processes; it exits once they are
// gone (or its own bound has passed), and collecting it is the wait for that. A
// guardian that is itself held up (stopped by someone) is left behind after a while.
void close_and_collect(int fd, int guardian) {
  if (fd >= 0) ::close(fd);
  if (guardian < 0) return;
  // Its own bound, and time to find and signal its processes before it.
  const auto deadline = std::chrono::steady_clock::now() + kGuardianEndBound + std::chrono::seconds(5);
  pollfd p{guardian, POLLIN, 0};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    const int r = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
    if (r < 0 && errno == EINTR) continue;
    if (r > 0) {
      siginfo_t info{};
      while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(guardian), &info, WEXITED) < 0 &&
             errno == EINTR) {
      }
    }
    break;
  }
  ::close(guardian);
}

template <typename Pred>
void close_kept_where(Pred pred) {
  std::vector<KeptJob> closing;
  {
    std::lock_guard lock(g_kept_mu);
    auto& jobs = kept_jobs();
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (pred(*it)) {
        closing.push_back(std::move(*it));
        it = jobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& job : closing) close_and_collect(job.fd, job.guardian);
}

// The helper beside the running executable, else the running executable itself.
std::string guardian_program() {
  if (auto self = fw::sys::executable_path()) {
    std::string path = (self->parent_path() / kGuardianHelperName).string();
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "/proc/self/exe";
}

}  // namespace

fw::Result<ProcessRef> ProcessRef::open(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return fw::err(os_error_text(EINVAL));
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  if (fd < 0) return fw::err(os_error_text(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return ProcessRef(pid, fd);
}

ProcessRef::ProcessRef(ProcessRef&& o) noexcept : pid_(o.pid_), handle_(o.handle_) { o.handle_ = fw::sys::kNoHandle; }
ProcessRef& ProcessRef::operator=(ProcessRef&& o) noexcept {
  if (this != &o) {
    if (handle_ != fw::sys::kNoHandle) ::close(handle_);
    pid_ = o.pid_;
    handle_ = o.handle_;
    o.handle_ = fw::sys::kNoHandle;
  }
  return *this;
}
ProcessRef::~ProcessRef() {
  if (handle_ != fw::sys::kNoHandle) ::close(handle_);
}

fw::Result<Job> Job::create() {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return fw::err(os_error_text(errno));

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  // The guardian's end becomes fd 3 (dup2 clears close-on-exec); the owner's end
  // closes at exec by itself.
  posix_spawn_file_actions_adddup2(&fa, sv[1], kGuardianFd);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  char* argv[] = {const_cast<char*>(kGuardianArgv[0]), const_cast<char*>(kGuardianArgv[1]), nullptr};
  pid_t pid = 0;
  const std::string program = guardian_program();
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(sv[1]);
  if (rc != 0) {
    ::close(sv[0]);
    return fw::err(os_error_text(rc));
  }
  // Not collected yet, so the id still names our guardian; from here on the handle does.
  int guardian = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (guardian < 0) {
    const int e = errno;
    ::close(sv[0]);  // not armed: the guardian ends by itself
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fw::err(os_error_text(e));
  }
  ::fcntl(guardian, F_SETFD, FD_CLOEXEC);
  return Job(sv[0], static_cast<std::uint32_t>(pid), guardian);
}

Job::Job(Job&& o) noexcept
    : handle_(o.handle_),
      guardian_pid_(o.guardian_pid_),
      guardian_handle_(o.guardian_handle_),
      assigned_(std::move(o.assigned_)) {
  o.handle_ = fw::sys::kNoHandle;
  o.guardian_pid_ = 0;
  o.guardian_handle_ = fw::sys::kNoHandle;
}
Job& Job::operator=(Job&& o) noexcept {
  if (this != &o) {
    close();
    handle_ = o.handle_;
    guardian_pid_ = o.guardian_pid_;
    guardian_handle_ = o.guardian_handle_;
    assigned_ = std::move(o.assigned_);
    o.handle_ = fw::sys::kNoHandle;
    o.guardian_pid_ = 0;
    o.guardian_handle_ = fw::sys::kNoHandle;
  }
  return *this;
}
Job::~Job() { close(); }

fw::Result<void> Job::judge(fw::Result<void> answer, bool timed_out) {
  if (timed_out) {
    // A late answer would be read as the answer to the next message. Ended first, the
    // guardian kills nothing when the socket closes: the processes go on unguarded.
    ::syscall(SYS_pidfd_send_signal, guardian_handle_, SIGKILL, nullptr, 0);
    close();
  }
  return answer;
}

fw::Result<void> Job::set_kill_on_close() {
  bool timed_out = false;
  auto r = exchange(handle_, JobMessage{kCmdArm, 0}, -1, timed_out);
  return judge(std::move(r), timed_out);
}

fw::Result<void> Job::assign(const ProcessRef& process) {
  bool timed_out = false;
  auto r = exchange(handle_, JobMessage{kCmdAssign, static_cast<std::int32_t>(process.pid())}, process.native_handle(),
                    timed_out);
  if (r) assigned_.push_back(process.pid());
  return judge(std::move(r), timed_out);
}

void Job::close() {
  close_and_collect(handle_, guardian_handle_);
  handle_ = fw::sys::kNoHandle;
  guardian_pid_ = 0;
  guardian_handle_ = fw::sys::kNoHandle;
  assigned_.clear();
}

void Job::keep_open_until_exit() && {
  if (handle_ != fw::sys::kNoHandle) {
    std::lock_guard lock(g_kept_mu);
    kept_jobs().push_back(KeptJob{handle_, guardian_handle_, std::move(assigned_)});
  }
  handle_ = fw::sys::kNoHandle;
  guardian_pid_ = 0;
  guardian_handle_ = fw::sys::kNoHandle;
  assigned_.clear();
}

void close_kept_jobs_holding(std::uint32_t pid) {
  close_kept_where([pid](const KeptJob& job) {
    for (auto member : job.members)
      if (member == pid) return true;
    return false;
  });
}

void close_kept_jobs() {
  close_kept_where([](const KeptJob&) { return true; });
}

}  // namespace fw::process

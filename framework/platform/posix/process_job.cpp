// Linux kill-on-close job. The owner starts a guardian process in a session of its
// own; the two talk over a SOCK_SEQPACKET pair. The guardian outlives nothing but
// its owner: when the owner's end of the socket closes — orderly or because the
// owner was killed — it freezes and then kills every process of its jobs, and ends
// once they are gone (or kGuardianEndBound has passed).
//
// The guardian is the small helper `ovfw-job` installed beside the executable; where
// it is missing, the owner's own binary is executed again in guardian mode (picked up
// by a constructor before main), which works everywhere but starts slower. Either
// way it is a fresh exec, not a bare fork, so it keeps no copy-on-write image of the
// owner's memory for the owner's whole life.
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "os_error.hpp"
#include "fw/sys/process.hpp"
#include "fw/process/job.hpp"

extern char** environ;

namespace fw::process {

using detail::os_error_text;

namespace {

constexpr const char* kGuardianArg0 = "ovfw-job-guardian";
constexpr const char* kGuardianArg1 = "--job-socket=3";
constexpr int kGuardianFd = 3;
constexpr const char* kGuardianHelperName = "ovfw-job";

enum : char { kCmdArm = 'C', kCmdAssign = 'A' };

struct Message {
  char cmd;
  std::int32_t pid;
};

// ---- guardian side: plain system calls and static storage only, since it may run
// from a constructor before the C++ runtime of its binary is set up ----

constexpr int kMaxRoots = 32;
constexpr int kMaxProcs = 32768;

struct ProcInfo {
  pid_t pid, ppid, pgid, sid;
  char state;
  unsigned long long start;  // start time: with the id, it names one process only
};

struct Root {
  pid_t pid;
  int pidfd;
  bool valid;  // false when the id now names someone else's process
};

// A process of the jobs, held by a handle where the system gave one (a handle keeps
// naming its process when the id passes on; a bare id does not).
struct Marked {
  pid_t pid;
  int pidfd;  // -1: no descriptor was left to hold it by
  unsigned long long start;
  bool gone;
};

ProcInfo g_procs[kMaxProcs];
Marked g_marked[kMaxProcs];
int g_marked_count = 0;
pollfd g_waits[kMaxProcs];
int g_wait_of[kMaxProcs];

bool is_marked(pid_t pid) {
  for (int i = 0; i < g_marked_count; ++i)
    if (g_marked[i].pid == pid) return true;
  return false;
}

long long monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Parses "/proc/<pid>/stat": "<pid> (<comm>) <state> <ppid> <pgrp> <session> ...".
bool read_stat(pid_t pid, ProcInfo& out) {
  char path[48] = "/proc/";
  int len = 6;
  char digits[16];
  int nd = 0;
  for (pid_t v = pid; v > 0; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
  while (nd) path[len++] = digits[--nd];
  const char* tail = "/stat";
  while (*tail) path[len++] = *tail++;
  path[len] = 0;

  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return false;
  buf[n] = 0;
  char* p = nullptr;
  for (char* q = buf; *q; ++q)
    if (*q == ')') p = q;  // the last ')' ends comm, which may contain anything
  if (!p) return false;
  ++p;
  // Fields 4 to 22 after the state: ppid, pgrp, session, ..., starttime.
  constexpr int kFields = 19;
  long long fields[kFields];
  while (*p == ' ') ++p;
  char state = *p;
  while (*p && *p != ' ') ++p;
  for (int f = 0; f < kFields; ++f) {
    while (*p == ' ') ++p;
    long long v = 0;
    bool neg = (*p == '-');
    if (neg) ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    fields[f] = neg ? -v : v;
  }
  out = {pid,   static_cast<pid_t>(fields[0]), static_cast<pid_t>(fields[1]), static_cast<pid_t>(fields[2]),
         state, static_cast<unsigned long long>(fields[kFields - 1])};
  return true;
}

int scan_procs() {
  int dfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return 0;
  int count = 0;
  alignas(8) char buf[8192];
  pid_t self = ::getpid();
  for (;;) {
    long n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf + off);
      off += d->d_reclen;
      pid_t pid = 0;
      const char* s = d->d_name;
      if (*s < '1' || *s > '9') continue;
      for (; *s >= '0' && *s <= '9'; ++s) pid = pid * 10 + (*s - '0');
      if (*s || pid == self || count >= kMaxProcs) continue;
      if (read_stat(pid, g_procs[count])) ++count;
    }
  }
  ::close(dfd);
  return count;
}

bool belongs(const ProcInfo& p, const Root* roots, int nroots) {
  for (int r = 0; r < nroots; ++r) {
    if (!roots[r].valid) continue;
    pid_t id = roots[r].pid;
    if (p.pid == id || p.pgid == id || p.sid == id) return true;
  }
  return is_marked(p.ppid);
}

void signal_marked(const Marked& m, int sig) {
  if (m.pidfd >= 0) {
    ::syscall(SYS_pidfd_send_signal, m.pidfd, sig, nullptr, 0);
    return;
  }
  // No handle: the id, only while it still names the process that was seen.
  ProcInfo now{};
  if (read_stat(m.pid, now) && now.start == m.start) ::kill(m.pid, sig);
}

// Takes `seen` into the jobs by a handle, once the handle is shown to name the process
// the scan saw (its id may have passed to another process since), and stops it.
void mark(const ProcInfo& seen) {
  if (g_marked_count >= kMaxProcs) return;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, seen.pid, 0));
  if (fd < 0 && errno == ESRCH) return;  // gone already
  // Read after the handle was taken: the same start time means the handle names the
  // process that was seen.
  ProcInfo now{};
  if (!read_stat(seen.pid, now) || now.start != seen.start) {
    if (fd >= 0) ::close(fd);
    return;
  }
  g_marked[g_marked_count] = Marked{seen.pid, fd, seen.start, false};
  signal_marked(g_marked[g_marked_count++], SIGSTOP);
}

bool gone_by_id(const Marked& m) {
  ProcInfo now{};
  return !read_stat(m.pid, now) || now.state == 'Z' || now.start != m.start;
}

// Waits until every process killed is gone (a zombie is: it holds nothing but its
// exit status), or the bound has passed: one that cannot end at once, stuck in the
// kernel, must not keep the owner waiting without end.
void wait_until_gone() {
  const long long deadline = monotonic_ms() + kGuardianEndBound.count();
  for (;;) {
    int n = 0;
    bool by_id = false;
    for (int i = 0; i < g_marked_count; ++i) {
      Marked& m = g_marked[i];
      if (m.gone) continue;
      if (m.pidfd >= 0) {
        g_wait_of[n] = i;
        g_waits[n++] = pollfd{m.pidfd, POLLIN, 0};
      } else if (gone_by_id(m)) {
        m.gone = true;
      } else {
        by_id = true;
      }
    }
    if (n == 0 && !by_id) return;
    const long long left = deadline - monotonic_ms();
    if (left <= 0) return;
    // A process held by its id only is looked at again every few milliseconds.
    const int timeout = static_cast<int>(by_id && left > 10 ? 10 : left);
    const int r = ::poll(g_waits, static_cast<nfds_t>(n), timeout);
    if (r < 0 && errno != EINTR) return;
    for (int k = 0; r > 0 && k < n; ++k)
      if (g_waits[k].revents) g_marked[g_wait_of[k]].gone = true;
  }
}

// Stops everything that belongs to the jobs (stopped processes cannot fork, and keep
// their children's parent links), until a scan finds nothing new; then kills it all and
// waits for it to be gone.
void end_jobs(Root* roots, int nroots) {
  for (int r = 0; r < nroots; ++r) {
    pollfd p{roots[r].pidfd, POLLIN, 0};
    bool alive = ::poll(&p, 1, 0) == 0;
    if (alive) {
      ::syscall(SYS_pidfd_send_signal, roots[r].pidfd, SIGSTOP, nullptr, 0);
      roots[r].valid = true;
    } else {
      // Ended: its id still marks our orphans' group and session unless a new
      // process was given that id, which only happens once no orphan is left.
      // A zombie under that id is our own root, not yet collected.
      ProcInfo now{};
      roots[r].valid = !read_stat(roots[r].pid, now) || now.state == 'Z';
    }
  }
  for (int round = 0; round < 64; ++round) {
    int n = scan_procs();
    bool grew = false;
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < n; ++i) {
        if (is_marked(g_procs[i].pid) || !belongs(g_procs[i], roots, nroots)) continue;
        if (g_marked_count >= kMaxProcs) break;
        const int before = g_marked_count;
        mark(g_procs[i]);
        if (g_marked_count > before) changed = grew = true;
      }
    }
    if (!grew) break;
  }
  for (int r = 0; r < nroots; ++r) {
    if (!roots[r].valid) continue;
    ::syscall(SYS_pidfd_send_signal, roots[r].pidfd, SIGKILL, nullptr, 0);
    // A group has no handle: its id is still that of our stopped (or uncollected) root.
    ::kill(-roots[r].pid, SIGKILL);
  }
  for (int i = 0; i < g_marked_count; ++i) signal_marked(g_marked[i], SIGKILL);
  wait_until_gone();
}

void reply(int fd, int err) { ::send(fd, &err, sizeof err, MSG_NOSIGNAL); }

[[noreturn]] void guardian_main() {
  // Nothing of the owner's stays open here but the job socket.
  if (::syscall(SYS_close_range, kGuardianFd + 1u, ~0u, 0u) != 0) {
    for (int fd = kGuardianFd + 1; fd < 65536; ++fd) ::close(fd);
  }
  int devnull = ::open("/dev/null", O_RDWR);
  if (devnull >= 0) {
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    if (devnull > 2) ::close(devnull);
  }
  // Survive everything that is meant for the owner: terminal signals, its session
  // ending, a broad SIGTERM. Only the owner's end of the socket closing ends us.
  int setup_err = 0;
  if (::getsid(0) != ::getpid() && ::setsid() < 0) setup_err = errno;
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaction(sig, &ign, nullptr);
  ::prctl(PR_SET_NAME, "ovfw-job", 0, 0, 0);
  // One descriptor for each process it holds: as many as the system lets it have.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }

  Root roots[kMaxRoots];
  int nroots = 0;
  bool armed = false;
  for (;;) {
    Message m{};
    alignas(cmsghdr) char ctrl[CMSG_SPACE(sizeof(int))];
    iovec iov{&m, sizeof m};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = ctrl;
    msg.msg_controllen = sizeof ctrl;
    ssize_t n = ::recvmsg(kGuardianFd, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the owner closed the job or died
    int passed_fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&passed_fd, CMSG_DATA(c), sizeof(int));
    }
    if (m.cmd == kCmdArm) {
      if (setup_err == 0) armed = true;
      reply(kGuardianFd, setup_err);
    } else if (m.cmd == kCmdAssign) {
      if (passed_fd < 0) {
        reply(kGuardianFd, EBADF);
      } else if (nroots >= kMaxRoots) {
        ::close(passed_fd);
        reply(kGuardianFd, ENOSPC);
      } else {
        roots[nroots++] = Root{m.pid, passed_fd, true};
        reply(kGuardianFd, 0);
      }
    } else {
      if (passed_fd >= 0) ::close(passed_fd);
      reply(kGuardianFd, EINVAL);
    }
  }
  if (armed) end_jobs(roots, nroots);
  ::_exit(0);
}

bool asked_to_guard(int argc, char** argv) {
  if (argc != 2 || !argv || std::strcmp(argv[0], kGuardianArg0) != 0 || std::strcmp(argv[1], kGuardianArg1) != 0)
    return false;
  struct stat st {};
  return ::fstat(kGuardianFd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// glibc hands constructors argc/argv: a guardian started by Job::create never
// reaches main.
__attribute__((constructor(101))) void maybe_run_guardian(int argc, char** argv, char**) {
  if (asked_to_guard(argc, argv)) guardian_main();
}

// ---- owner side ----

// Sends one message and reads the guardian's answer, waiting no longer than
// kGuardianReplyBound for it; `timed_out` tells that the answer did not come.
fw::Result<void> exchange(int fd, const Message& m, int pass_fd, bool& timed_out) {
  timed_out = false;
  if (fd < 0) return fw::err(os_error_text(EBADF));
  iovec iov{const_cast<Message*>(&m), sizeof m};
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

namespace detail {
int job_guardian_main(int argc, char** argv) {
  if (asked_to_guard(argc, argv)) guardian_main();
  return 2;  // not started by Job::create
}
}  // namespace detail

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

  char arg0[] = "ovfw-job-guardian";
  char arg1[] = "--job-socket=3";
  char* argv[] = {arg0, arg1, nullptr};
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
  auto r = exchange(handle_, Message{kCmdArm, 0}, -1, timed_out);
  return judge(std::move(r), timed_out);
}

fw::Result<void> Job::assign(const ProcessRef& process) {
  bool timed_out = false;
  auto r = exchange(handle_, Message{kCmdAssign, static_cast<std::int32_t>(process.pid())}, process.native_handle(),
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

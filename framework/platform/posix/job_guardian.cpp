// The guardian of kill-on-close jobs (the owner's side is process_job.cpp). It runs as
// the helper `ovfw-job`, or as the owner's own binary executed again, picked up by a
// constructor before main: plain system calls and static storage only here, since it
// may run before the C++ runtime of its binary is set up.
//
// When the owner's end of the job socket closes it stops and then kills every process
// of its jobs, and ends once they are gone (or kGuardianEndBound has passed). Every
// signal goes through a process handle (pidfd) shown to name the process meant: a
// handle keeps naming its process when the id passes on to another, a bare id does not.
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "fw/process/job.hpp"
#include "job_protocol.hpp"

namespace fw::process {

namespace detail {
const char* const kGuardianArgv[2] = {"ovfw-job-guardian", "--job-socket=3"};
}  // namespace detail

namespace {

constexpr int kMaxRoots = 32;
constexpr int kMaxProcs = 32768;

struct ProcInfo {
  pid_t pid, ppid, pgid, sid;
  char state;
  unsigned long long start;  // start time: with the id, it names one process only
};

// A process assigned to the jobs, by the handle the owner passed with it.
struct Root {
  pid_t pid;
  int pidfd;
  bool id_ours;  // its id, as a process group and session id, is ours (see judge_root_ids)
};

// A process of the jobs, held by a handle where the system gave one.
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

// Two descriptors kept in reserve while handles are taken, so that handles never fill
// the table: reading /proc and taking a passing handle need one each. They are let go
// for those reads only.
int g_spares[2] = {-1, -1};
void hold_spares() {
  for (int& fd : g_spares)
    if (fd < 0) fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
void free_spares() {
  for (int& fd : g_spares) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

long send_signal(int pidfd, int sig) { return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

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

// Whether the process `pid` names now is the one seen with start time `start`.
bool still_names(pid_t pid, unsigned long long start) {
  free_spares();
  ProcInfo now{};
  const bool same = read_stat(pid, now) && now.state != 'Z' && now.start == start;
  hold_spares();
  return same;
}

int scan_procs() {
  free_spares();
  int dfd = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int count = 0;
  alignas(8) char buf[8192];
  pid_t self = ::getpid();
  for (long n; dfd >= 0 && (n = ::syscall(SYS_getdents64, dfd, buf, sizeof buf)) > 0;) {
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
  if (dfd >= 0) ::close(dfd);
  hold_spares();
  return count;
}

int marked_index(pid_t pid) {
  for (int i = 0; i < g_marked_count; ++i)
    if (g_marked[i].pid == pid) return i;
  return -1;
}

// Whether a marked process has not ended. Asked after a scan, a yes means its id named
// it all through the scan, so a parent id read there is its.
bool alive(const Marked& m) {
  if (m.gone) return false;
  if (m.pidfd < 0) return still_names(m.pid, m.start);
  pollfd p{m.pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Decides, after each scan, whether a root's id counted as a group and session id of
// ours while the scan read them. A root not yet collected (alive or a zombie: a signal
// through its handle still finds it) keeps its id from passing on, so it did not pass
// during the scan before. A collected root's id stays taken while a process of its
// group or session lives; once it has passed to a new process, that process holds it
// as its own id and the group and session of that id are that process's: the id then
// counts for nothing. (Left open: such a process that has ended again, leaving its own
// group behind; that needs every process of ours under the id gone first.)
void judge_root_ids(Root* roots, int nroots, int nprocs) {
  for (int r = 0; r < nroots; ++r) {
    roots[r].id_ours = send_signal(roots[r].pidfd, 0) == 0;
    if (roots[r].id_ours) continue;
    roots[r].id_ours = true;
    for (int i = 0; i < nprocs; ++i)
      if (g_procs[i].pid == roots[r].pid) roots[r].id_ours = false;
  }
}

bool belongs(const ProcInfo& p, const Root* roots, int nroots) {
  for (int r = 0; r < nroots; ++r) {
    if (roots[r].id_ours && (p.pgid == roots[r].pid || p.sid == roots[r].pid)) return true;
  }
  const int parent = marked_index(p.ppid);
  return parent >= 0 && alive(g_marked[parent]);
}

void signal_marked(const Marked& m, int sig) {
  if (m.pidfd >= 0) {
    send_signal(m.pidfd, sig);
    return;
  }
  // Held by no handle (the table was full): one is taken for this signal and used only
  // once the process it names is shown to be the one seen (the same id and start time
  // read after taking it), so the signal cannot reach a process that got the id since.
  free_spares();
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, m.pid, 0));
  if (fd >= 0) {
    ProcInfo now{};
    if (read_stat(m.pid, now) && now.start == m.start) send_signal(fd, sig);
    ::close(fd);
  }
  hold_spares();
}

// Takes `seen` into the jobs by a handle, once the handle is shown to name the process
// the scan saw (its id may have passed to another process since), and stops it.
void mark(const ProcInfo& seen) {
  if (g_marked_count >= kMaxProcs) return;
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, seen.pid, 0));
  if (fd < 0 && errno == ESRCH) return;  // gone already
  // Read after the handle was taken: the same start time means the handle names the
  // process that was seen.
  if (!still_names(seen.pid, seen.start)) {
    if (fd >= 0) ::close(fd);
    return;
  }
  g_marked[g_marked_count] = Marked{seen.pid, fd, seen.start, false};
  signal_marked(g_marked[g_marked_count++], SIGSTOP);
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
      } else if (!still_names(m.pid, m.start)) {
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
// their children's parent links), until a scan finds nothing new; then kills it all
// through the handles and waits for it to be gone. A group is never signalled by its
// id: every member is found, stopped and held by then.
void end_jobs(Root* roots, int nroots) {
  for (int r = 0; r < nroots; ++r) {
    // A root not yet collected is held by the handle the owner passed.
    if (send_signal(roots[r].pidfd, SIGSTOP) == 0 && g_marked_count < kMaxProcs)
      g_marked[g_marked_count++] = Marked{roots[r].pid, roots[r].pidfd, 0, false};
  }
  for (int round = 0; round < 64; ++round) {
    const int n = scan_procs();
    judge_root_ids(roots, nroots, n);
    bool grew = false;
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < n; ++i) {
        if (marked_index(g_procs[i].pid) >= 0 || !belongs(g_procs[i], roots, nroots)) continue;
        if (g_marked_count >= kMaxProcs) break;
        const int before = g_marked_count;
        mark(g_procs[i]);
        if (g_marked_count > before) changed = grew = true;
      }
    }
    if (!grew) break;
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
  hold_spares();

  Root roots[kMaxRoots];
  int nroots = 0;
  bool armed = false;
  for (;;) {
    JobMessage m{};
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
  if (argc != 2 || !argv || std::strcmp(argv[0], kGuardianArgv[0]) != 0 ||
      std::strcmp(argv[1], kGuardianArgv[1]) != 0)
    return false;
  struct stat st {};
  return ::fstat(kGuardianFd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// glibc hands constructors argc/argv: a guardian started by Job::create never
// reaches main.
__attribute__((constructor(101))) void maybe_run_guardian(int argc, char** argv, char**) {
  if (asked_to_guard(argc, argv)) guardian_main();
}

}  // namespace

namespace detail {
int job_guardian_main(int argc, char** argv) {
  if (asked_to_guard(argc, argv)) guardian_main();
  return 2;  // not started by Job::create
}
}  // namespace detail

}  // namespace fw::process

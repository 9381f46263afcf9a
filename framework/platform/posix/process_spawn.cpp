// POSIX spawn for the child-process facility: fork, set the child up with
// async-signal-safe calls only, hold it at a gate until the parent's before-resume
// hook ran, then exec. A close-on-exec pipe reports an exec failure back.
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "os_error.hpp"
#include "fw/detail/output_pieces.hpp"
#include "fw/process/command.hpp"
#include "fw/process/job.hpp"
#include "process_child_state.hpp"

extern char** environ;

namespace fw::process {

using detail::ChildState;
using detail::os_error_text;

namespace {

constexpr std::size_t kEventQueueCapacity = 1024;
// After the child ended, how long its pipes may stay open (held by processes it
// started) before the watcher stops reading and reports the termination.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(300);

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int r = -1, w = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    r = fds[0];
    w = fds[1];
    return true;
  }
  ~Pipe() {
    close_fd(r);
    close_fd(w);
  }
};

bool write_all(int fd, const void* data, std::size_t len) {
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

// Everything the forked child needs, prepared before fork (no allocation after it).
struct ExecPlan {
  std::string program;
  std::string cwd;
  std::vector<std::string> argv_store, envp_store;
  std::vector<char*> argv, envp;
};

ExecPlan make_plan(const Command& cmd) {
  ExecPlan plan;
  plan.program = cmd.program_path().string();
  plan.cwd = cmd.working_dir().string();
  plan.argv_store.push_back(plan.program);
  for (const auto& a : cmd.args()) plan.argv_store.push_back(a);

  std::vector<std::string_view> inherited;
  for (char** e = environ; e && *e; ++e) inherited.emplace_back(*e);
  plan.envp_store = cmd.child_environment(inherited);

  for (auto& s : plan.argv_store) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (auto& s : plan.envp_store) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  return plan;
}

[[noreturn]] void child_fail(int report_fd, int err) {
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

// The parent's ends of the pipes, which the forked child must not keep.
struct ParentEnds {
  int in_w, out_r, err_r, gate_w, report_r;
};

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void exec_child(const ExecPlan& plan, int in_r, int out_w, int err_w, int gate_r,
                             int report_w, const ParentEnds& parent) {
  // Above all the gate's write end: while the child held it, a parent that died before
  // opening the gate would leave it waiting forever, holding every descriptor it
  // inherited (the instance lock among them).
  for (int fd : {parent.in_w, parent.out_r, parent.err_r, parent.gate_w, parent.report_r}) ::close(fd);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
  }
  // A session of its own: no controlling terminal, and a process group that holds
  // whatever it starts.
  if (::setsid() < 0) child_fail(report_w, errno);

  if (::dup2(in_r, 0) < 0 || ::dup2(out_w, 1) < 0 || ::dup2(err_w, 2) < 0) child_fail(report_w, errno);
  // No descriptor of the parent leaks into the program, whoever opened it.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  if (!plan.cwd.empty() && ::chdir(plan.cwd.c_str()) != 0) child_fail(report_w, errno);

  char go = 0;
  ssize_t n;
  do n = ::read(gate_r, &go, 1);
  while (n < 0 && errno == EINTR);
  if (n != 1) ::_exit(127);  // the parent is gone before it let us run: end, run nothing

  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  child_fail(report_w, errno);
}

void send_piece(ChannelCore<CommandEvent>& ch, bool is_stdout, std::string bytes) {
  if (is_stdout)
    ch.send(StdoutPiece{std::move(bytes)});
  else
    ch.send(StderrPiece{std::move(bytes)});
}

// Reads both output pipes and the child's end, and turns them into events.
void watch_child(std::shared_ptr<ChildState> st, int out_fd, int err_fd,
                 std::shared_ptr<ChannelCore<CommandEvent>> ch) {
  struct Stream {
    int fd;
    bool is_stdout;
    detail::OutputPieces pieces;
  } streams[2] = {{out_fd, true, {}}, {err_fd, false, {}}};

  auto finish_stream = [&](Stream& s) {
    while (auto p = s.pieces.next()) send_piece(*ch, s.is_stdout, std::move(*p));
    if (auto rest = s.pieces.finish()) send_piece(*ch, s.is_stdout, std::move(*rest));
    close_fd(s.fd);
  };
  auto fail = [&](const std::string& what) {
    for (auto& s : streams) close_fd(s.fd);
    ch->send(ErrorEvent{what});
    ch->close_sender();
  };

  bool exited = false;
  std::chrono::steady_clock::time_point drain_deadline;
  char buf[65536];
  for (;;) {
    pollfd pfds[3];
    int n = 0;
    int idx[3] = {-1, -1, -1};
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd >= 0) {
        idx[n] = i;
        pfds[n++] = {streams[i].fd, POLLIN, 0};
      }
    }
    if (!exited) {
      idx[n] = 2;
      pfds[n++] = {st->pidfd, POLLIN, 0};
    }
    if (n == 0) break;
    int timeout = -1;
    if (exited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drain_deadline -
                                                                         std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      timeout = static_cast<int>(left.count());
    }
    int r = ::poll(pfds, n, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(os_error_text(errno));
      return;
    }
    if (r == 0) break;  // drain time after the exit is over
    for (int k = 0; k < n; ++k) {
      if (!pfds[k].revents) continue;
      if (idx[k] == 2) {
        std::lock_guard lock(st->m);
        st->try_reap_locked();
        if (st->reaped) {
          exited = true;
          drain_deadline = std::chrono::steady_clock::now() + kDrainAfterExit;
        }
        continue;
      }
      Stream& s = streams[idx[k]];
      ssize_t got = ::read(s.fd, buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        fail(os_error_text(errno));
        return;
      }
      if (got == 0) {
        finish_stream(s);
        continue;
      }
      s.pieces.feed(std::string_view(buf, static_cast<std::size_t>(got)));
      while (auto p = s.pieces.next()) send_piece(*ch, s.is_stdout, std::move(*p));
    }
  }
  for (auto& s : streams) {
    if (s.fd >= 0) finish_stream(s);
  }
  if (!exited) {
    // Both pipes closed before the child ended: wait for the end itself.
    pollfd p{st->pidfd, POLLIN, 0};
    for (;;) {
      int r = ::poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        fail(os_error_text(errno));
        return;
      }
      std::lock_guard lock(st->m);
      st->try_reap_locked();
      if (st->reaped) break;
    }
  }
  Terminated t;
  {
    std::lock_guard lock(st->m);
    t.code = st->code;
    t.signal = st->signal;
  }
  ch->send(t);
  ch->close_sender();
}

}  // namespace

namespace detail {

ChildState::~ChildState() {
  close_fd(pidfd);
  close_fd(stdin_fd);
}

void ChildState::try_reap_locked() {
  if (reaped) return;
  siginfo_t info{};
  int r;
  do r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    // ECHILD: someone else collected it (SIGCHLD ignored); the status is unknown.
    if (errno == ECHILD) reaped = true;
    return;
  }
  if (info.si_pid == 0) return;  // still running
  reaped = true;
  if (info.si_code == CLD_EXITED)
    code = info.si_status;
  else
    signal = info.si_status;
}

}  // namespace detail

ExitWatch::ExitWatch(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}

bool ExitWatch::wait(std::chrono::milliseconds limit) const {
  if (!state_) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(state_->m);
      state_->try_reap_locked();
      if (state_->reaped || state_->pidfd < 0) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{state_->pidfd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) return false;
  }
}

std::optional<int> ExitWatch::exit_code() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->m);
  state_->try_reap_locked();
  return state_->code;
}

std::optional<int> ExitWatch::exit_signal() const {
  if (!state_) return std::nullopt;
  std::lock_guard lock(state_->m);
  state_->try_reap_locked();
  return state_->signal;
}

Child::Child(std::shared_ptr<detail::ChildState> state) : state_(std::move(state)) {}
Child::~Child() = default;

std::uint32_t Child::pid() const { return state_ ? static_cast<std::uint32_t>(state_->pid) : 0; }

fw::Result<void> Child::kill() {
  if (!state_) return fw::err("no child");
  // The job that holds the child ends it together with everything it started, also
  // what left its process group; killing the child first would cut those loose.
  if (state_->pid > 0) close_kept_jobs_holding(static_cast<std::uint32_t>(state_->pid));
  {
    std::lock_guard lock(state_->m);
    state_->try_reap_locked();
    if (state_->reaped) return {};
    // The child itself through the handle held since the spawn.
    if (::syscall(SYS_pidfd_send_signal, state_->pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
      return fw::err(os_error_text(errno));
    // Its process group has no handle, only an id: the child's, as it leads the group
    // of its own session. That id is still ours here: the child is not collected (the
    // only collecting is the waitid on its handle, under this lock), and an id stays
    // taken while its process, even dead, is not collected. So this signal reaches
    // the group we made and nobody else's. (Nothing in this process collects children
    // by id or with SIGCHLD ignored; that would break this, as it would every handle.)
    ::kill(-state_->pid, SIGKILL);
  }
  // A killed child that does not go (held in the kernel) must not hold the caller
  // without end.
  if (ExitWatch(state_).wait(kKillWaitBound)) return {};
  return fw::err("the child did not end within " + std::to_string(kKillWaitBound.count()) +
                 " ms of being killed");
}

fw::Result<void> Child::write(std::string_view bytes) {
  if (!state_ || state_->stdin_fd < 0) return fw::err("standard input is closed");
  while (!bytes.empty()) {
    ssize_t n = ::write(state_->stdin_fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fw::err(os_error_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

fw::Result<Spawned> Command::spawn() && {
  ExecPlan plan = make_plan(*this);
  Pipe in, out, err, gate, report;
  if (!in.open() || !out.open() || !err.open() || !gate.open() || !report.open())
    return fw::err(os_error_text(errno));

  pid_t pid = ::fork();
  if (pid < 0) return fw::err(os_error_text(errno));
  if (pid == 0) exec_child(plan, in.r, out.w, err.w, gate.r, report.w, ParentEnds{in.w, out.r, err.r, gate.w, report.r});

  close_fd(in.r);
  close_fd(out.w);
  close_fd(err.w);
  close_fd(gate.r);
  close_fd(report.w);

  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  state->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Not let run: the child waits at the gate and ends by itself, running nothing, once
  // the gate closes without a word, so no signal is needed to end it.
  auto abandon = [&](int e) -> fw::Result<Spawned> {
    close_fd(gate.w);
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->pid = -1;
    return fw::err(os_error_text(e));
  };
  // Without a process handle (Linux before 5.3) a child could only be named by its id,
  // which may name a stranger once the child is collected: no child is started then.
  if (state->pidfd < 0) return abandon(errno);

  if (before_resume_) before_resume_(static_cast<std::uint32_t>(pid));
  char go = 'g';
  if (!write_all(gate.w, &go, 1)) return abandon(errno);
  close_fd(gate.w);

  int child_err = 0;
  ssize_t n;
  do n = ::read(report.r, &child_err, sizeof child_err);
  while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_err)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    state->pid = -1;
    return fw::err(os_error_text(child_err));
  }

  state->stdin_fd = in.w;
  in.w = -1;
  auto ch = std::make_shared<ChannelCore<CommandEvent>>(kEventQueueCapacity);
  try {
    std::thread(watch_child, state, out.r, err.r, ch).detach();
  } catch (const std::system_error& e) {
    (void)Child(state).kill();
    return fw::err(os_error_text(e.code().value()));
  }
  out.r = -1;
  err.r = -1;
  return Spawned{Receiver<CommandEvent>(ch), Child(state)};
}

}  // namespace fw::process

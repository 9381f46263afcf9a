/*
 * Makes sure one process per user and key does the work, and passes later launches to it over a
 * Unix socket. A launch first tries the lock file and probes the socket; the winner listens and
 * runs a thread that accepts launches, while a loser sends its arguments and working folder as one
 * line of JSON and ends once it reads "ok". If that hand-over fails, the loser binds the socket
 * itself and carries on without the lock. The role must be settled by acquire before hand_over,
 * take_over or serve makes sense, and the endpoint must outlive setup because its destructor stops
 * the thread and drops the lock.
 */
#include "fw/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <thread>

#include "fw/detail/core.hpp"

namespace fw {
namespace single_instance {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

std::string os_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating null has to fit too, so with the 108 bytes Linux gives sun_path, a path of 107
  // characters passes and one of 108 is refused.
  if (p.size() >= sizeof addr.sun_path) return err("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// Reads until a line feed, the limit or the deadline.
Result<std::string> read_line(int fd, int timeout_ms) {
  // The deadline covers the whole line, so a peer sending one byte at a time cannot stretch it.
  // The size is tested after each append, which lets the buffer exceed the limit by at most one
  // 4096-byte read before the call fails. Bytes after the first line feed are dropped.
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  while (data.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return err("timed out");
    pollfd p{fd, POLLIN, 0};
    int rc = ::poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return err("timed out");
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return err("connection closed");
    data.append(buf, static_cast<std::size_t>(n));
    if (data.size() > kMaxMessage) return err("message too large");
  }
  return data.substr(0, data.find('\n'));
}

using Clock = std::chrono::steady_clock;

// Never returns a negative number, because poll takes that as a wait without end. Part
// milliseconds are cut off, so 0.9 ms left counts as 0.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Writes everything; on a non-blocking socket waits for room, until the deadline.
bool write_all(int fd, const std::string& text, Clock::time_point deadline = Clock::time_point::max()) {
  std::size_t off = 0;
  while (off < text.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; otherwise SIGPIPE could end the
    // process. The deadline is looked at only when the socket is full, and the default one waits
    // for room without limit.
    ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int wait = deadline == Clock::time_point::max() ? -1 : ms_left(deadline);
      if (wait == 0 || ::poll(&p, 1, wait) <= 0) return false;
      continue;
    }
    if (n <= 0) return false;
    off += static_cast<std::size_t>(n);
  }
  return true;
}

// Non-blocking: a connection the listener's full queue cannot take fails with EAGAIN
// at once instead of waiting for room without end.
int connect_now(const sockaddr_un& addr, int& error) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(sockaddr_un)) == 0) return fd;
  // Saved before close, which may change errno; callers choose between retrying and giving up by
  // this value.
  error = errno;
  ::close(fd);
  return -1;
}

}  // namespace

Result<std::filesystem::path> runtime_dir() {
  const uid_t uid = ::getuid();
  // A relative, missing, foreign or unwritable folder is passed over without an error, and the
  // folder under /tmp is used instead, for example /tmp/ovfw-1000 for user 1000.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    struct stat st {};
    if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && ::access(xdg, W_OK) == 0) {
      return std::filesystem::path(xdg);
    }
  }
  std::filesystem::path dir = "/tmp/ovfw-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return err(os_error("cannot create runtime folder"));
  struct stat st {};
  // lstat does not follow links, so a symbolic link placed at this name fails the folder test
  // below. The mode test refuses any group or other bit: 0700 & 077 is 0, but 0750 & 077 is 050.
  if (::lstat(dir.c_str(), &st) != 0) return err(os_error("cannot inspect runtime folder"));
  // Somebody else's folder, or one others can write to, must not hold our socket.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) {
    return err("runtime folder " + dir.string() + " is not private to this user");
  }
  return dir;
}

// Its presence means the thread was started: serve then refuses a second start, and the destructor
// knows it has a thread to wake and join.
struct Endpoint::Server {
  std::thread thread;
};

Endpoint::Endpoint(std::filesystem::path dir, std::string key) : dir_(std::move(dir)), key_(std::move(key)) {}

// The order matters. The thread is joined before the descriptors it polls are closed, and the
// socket file is removed before the lock is released, so the next lock holder cannot have its new
// file mixed up with ours. The join waits for a client being served, so the launch callback must
// not destroy the endpoint from that thread.
Endpoint::~Endpoint() {
  if (server_) {
    char wake = 1;
    ssize_t ignored = ::write(wake_fd_[1], &wake, 1);
    (void)ignored;
    if (server_->thread.joinable()) server_->thread.join();
  }
  for (int fd : {listen_fd_, wake_fd_[0], wake_fd_[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (listen_fd_ >= 0) {
    // Only our own socket file: an instance that took our place may own it by now.
    const auto sock_path = dir_ / (key_ + ".sock");
    struct stat st {};
    if (::lstat(sock_path.c_str(), &st) == 0 && st.st_ino == socket_inode_) ::unlink(sock_path.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

namespace {
// Binds and listens on a fresh socket file at `path` (any file there is replaced).
Result<int> listen_at(const std::filesystem::path& path, std::uint64_t& inode) {
  ::unlink(path.c_str());
  // Bind fails if the file exists, hence the removal first. The caller must already have decided
  // that the place is its own, since a live listener's file would be replaced as well.
  auto addr = socket_address(path);
  if (!addr) return err(addr.error());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(os_error("cannot create the instance socket"));
  // The socket file gets its permissions at bind, so the mask has to be narrowed before it. The
  // mask belongs to the whole process and is put back before the result is examined.
  const mode_t old_mask = ::umask(077);
  int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un));
  ::umask(old_mask);
  if (rc != 0) {
    // The message is built before close so that it still reads the errno of the failed call.
    auto e = err(os_error("cannot bind the instance socket"));
    ::close(fd);
    return e;
  }
  if (::listen(fd, 8) != 0) {
    auto e = err(os_error("cannot listen on the instance socket"));
    ::close(fd);
    return e;
  }
  struct stat st {};
  // Remembered so the destructor can tell this file from one bound later at the same path; 0
  // stands for an inode that could not be read.
  inode = ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  return fd;
}
}  // namespace

Result<Endpoint::Role> Endpoint::acquire() {
  const auto lock_path = dir_ / (key_ + ".lock");
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return err(os_error("cannot open the instance lock"));
  // The kernel drops the lock when the holder ends, even by a crash, so a leftover lock file
  // blocks nobody. When another process has it, the descriptor stays open without the lock until
  // the destructor.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Role::Secondary;
    return err(os_error("cannot lock the instance lock"));
  }
  const auto sock_path = dir_ / (key_ + ".sock");
  if (auto addr = socket_address(sock_path)) {
    // The lock is ours; a socket that still answers belongs to an instance that took
    // the place of a stuck one (which held the lock until it ended). Leave it be.
    int error = 0;
    int fd = connect_now(*addr, error);
    // EAGAIN also proves a live listener: its queue is merely full. Other errors, such as a
    // refused connection or a missing file, let this process go on to bind.
    if (fd >= 0 || error == EAGAIN) {
      if (fd >= 0) ::close(fd);
      ::close(lock_fd_);
      lock_fd_ = -1;
      return Role::Secondary;
    }
  }
  // Any socket file left behind belongs to a dead instance.
  auto fd = listen_at(sock_path, socket_inode_);
  if (!fd) return err(fd.error());
  listen_fd_ = *fd;
  return Role::Primary;
}

Result<void> Endpoint::take_over() {
  // Binding needs no lock here, as the stuck instance still has it. Later launches that fail to
  // get the lock look up the same path and so reach this process.
  if (listen_fd_ >= 0) return {};
  auto fd = listen_at(dir_ / (key_ + ".sock"), socket_inode_);
  if (!fd) return err(fd.error());
  listen_fd_ = *fd;
  return {};
}

Result<void> Endpoint::hand_over(const Launch& launch, int timeout_ms) {
  auto addr = socket_address(dir_ / (key_ + ".sock"));
  if (!addr) return err(addr.error());
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int fd = -1;
  // The running instance may hold the lock a moment before it listens; a stuck one
  // may never make room in its queue. Either way the deadline ends the wait.
  for (;;) {
    int error = 0;
    fd = connect_now(*addr, error);
    if (fd >= 0) break;
    // These errors may pass: no file yet, a file bound but not yet listening, a full queue or an
    // interrupted call. Anything else ends the attempt at once.
    if (error != EAGAIN && error != ECONNREFUSED && error != ENOENT && error != EINTR)
      return err(std::string("cannot reach the running instance: ") + std::strerror(error));
    if (Clock::now() >= deadline) return err("the running instance does not answer");
    // Sleeps 50 ms at most and 1 ms at least, shortened near the end: with 20 ms left it sleeps 20
    // ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, std::max(1, ms_left(deadline)))));
  }
  Json msg = {{"args", launch.args}, {"cwd", launch.cwd}};
  bool sent = write_all(fd, to_json_text(msg) + "\n", deadline);
  auto reply = sent ? read_line(fd, std::max(ms_left(deadline), 1)) : Result<std::string>(err("send failed"));
  ::close(fd);
  if (!reply) return err("hand-over failed: " + reply.error());
  if (*reply != "ok") return err("hand-over refused");
  return {};
}

void Endpoint::serve(std::function<void(Launch)> on_launch) {
  // Without a listening socket, or when already serving, the call does nothing.
  if (listen_fd_ < 0 || server_) return;
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) return;
  server_ = std::make_unique<Server>();
  // The thread gets copies of the descriptors and holds no pointer to the endpoint.
  const int listen_fd = listen_fd_;
  const int wake_fd = wake_fd_[0];
  server_->thread = std::thread([listen_fd, wake_fd, on_launch = std::move(on_launch)] {
    pthread_setname_np(pthread_self(), "ovfw-instance");
    for (;;) {
      pollfd fds[2] = {{listen_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0 && errno == EINTR) continue;
      // The destructor's byte in the pipe ends the loop, ahead of any client waiting at the same
      // moment.
      if (rc < 0 || (fds[1].revents & (POLLIN | POLLHUP))) return;
      int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(client);  // only launches by the same user are accepted
        continue;
      }
      // Clients are served one at a time, so this limit keeps a silent one from blocking the rest
      // for more than 2 seconds.
      auto line = read_line(client, 2000);
      std::optional<Launch> launch;
      if (line) {
        // With false as the last argument bad JSON does not throw; it gives a value that fails
        // is_object, and the client is answered "bad".
        Json msg = Json::parse(*line, nullptr, false);
        if (msg.is_object() && msg.contains("args") && msg["args"].is_array() && msg.contains("cwd") &&
            msg["cwd"].is_string()) {
          Launch l;
          l.cwd = msg["cwd"].get<std::string>();
          bool ok = true;
          for (const auto& a : msg["args"]) {
            // One argument that is not a string rejects the whole launch, rather than passing on a
            // shortened list.
            if (!a.is_string()) ok = false;
            else l.args.push_back(a.get<std::string>());
          }
          if (ok) launch = std::move(l);
        }
      }
      // Answered before the callback runs, so the sender's deadline does not depend on how long
      // the callback takes.
      write_all(client, launch ? "ok\n" : "bad\n");
      ::close(client);
      if (launch) on_launch(std::move(*launch));
    }
  });
}

}  // namespace single_instance

struct SingleInstance::Listener {
  std::unique_ptr<single_instance::Endpoint> endpoint;
};

SingleInstance::SingleInstance(SecondLaunchCallback callback)
    : Plugin("single-instance"), callback_(std::move(callback)) {}

SingleInstance::~SingleInstance() = default;

Result<void> SingleInstance::setup(const AppHandle& app, const Json&) {
  auto dir = single_instance::runtime_dir();
  if (!dir) return err(dir.error());
  auto endpoint = std::make_unique<single_instance::Endpoint>(*dir, app.config().identifier);
  auto role = endpoint->acquire();
  if (!role) return err(role.error());
  if (*role == single_instance::Endpoint::Role::Secondary) {
    single_instance::Launch launch;
    launch.args = app.args();
    std::error_code ec;
    // With the error code overload a deleted working folder gives an empty string instead of an
    // exception.
    launch.cwd = std::filesystem::current_path(ec).string();
    auto r = endpoint->hand_over(launch);
    // A second launch never opens a window of its own.
    if (r) detail::exit_process(0);
    // An instance that does not take a hand-over within its deadline is stuck or gone;
    // refusing to start would leave the user with nothing at all.
    std::fprintf(stderr, "single instance: %s; starting in its place\n", r.error().c_str());
    if (auto taken = endpoint->take_over(); !taken) return err(taken.error());
  }
  auto callback = callback_;
  endpoint->serve([app, callback](single_instance::Launch launch) {
    // The endpoint calls this on its own thread; the user's callback is moved to the main one.
    // Both lambdas own copies of what they use, so neither refers to the plugin object.
    app.run_on_main([app, callback, launch = std::move(launch)] {
      if (callback) callback(app, launch.args, launch.cwd);
    });
  });
  listener_ = std::make_unique<Listener>();
  listener_->endpoint = std::move(endpoint);
  return {};
}

}  // namespace fw

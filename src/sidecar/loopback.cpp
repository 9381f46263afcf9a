#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ov::sidecar {

namespace {

// Milliseconds to wait: the smaller of the step and what is left before the deadline
// (rounded up, so a wait never ends a moment too early); 0 when nothing is left.
int wait_ms(std::chrono::milliseconds step, Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  auto wait = std::min(left, step);
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 24 * 3600 * 1000));
}

}  // namespace

std::optional<LoopbackConnection> LoopbackConnection::connect(std::uint16_t port, Clock::time_point deadline) {
  // Non-blocking throughout: a peer whose queue is full would otherwise hold connect()
  // for the system's whole retry time.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  LoopbackConnection conn(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return conn;
  if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
  if (!conn.wait_for(POLLOUT, kNoStepLimit, deadline)) return std::nullopt;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
  return conn;
}

LoopbackConnection::~LoopbackConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackConnection::wait_for(short events, std::chrono::milliseconds step, Clock::time_point deadline) {
  for (;;) {
    const int ms = wait_ms(step, deadline);
    if (ms == 0) return false;
    pollfd p{fd_, events, 0};
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    return true;  // ready, or an error/hang-up that the next call reports
  }
}

bool LoopbackConnection::write_all(std::string_view bytes, std::chrono::milliseconds step,
                                   Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(POLLOUT, step, deadline)) return false;
      continue;
    }
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

ReadOutcome LoopbackConnection::read_to_end(std::chrono::milliseconds step, Clock::time_point deadline,
                                            std::size_t cap) {
  ReadOutcome out;
  char buf[8192];
  for (;;) {
    if (!wait_for(POLLIN, step, deadline)) {
      out.end = ReadOutcome::End::TimedOut;
      return out;
    }
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) {
      out.end = ReadOutcome::End::Failed;
      return out;
    }
    if (n == 0) {
      out.end = ReadOutcome::End::Closed;
      return out;
    }
    if (out.bytes.size() + static_cast<std::size_t>(n) > cap) {
      out.end = ReadOutcome::End::TooLarge;
      return out;
    }
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace ov::sidecar

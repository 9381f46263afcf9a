#include "fw/sys/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace fw::sys {

namespace {

LoopbackSocket::Wait wait_for(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r = ::poll(&p, 1, ms);
  // Also reached on POLLERR or POLLHUP: Ready means the next call won't block, not that it will
  // succeed.
  if (r > 0) return LoopbackSocket::Wait::Ready;
  if (r == 0) return LoopbackSocket::Wait::TimedOut;
  return errno == EINTR ? LoopbackSocket::Wait::Interrupted : LoopbackSocket::Wait::Failed;
}

// Reads errno, so it must directly follow the call that gave n.
LoopbackSocket::Io io_result(ssize_t n) {
  if (n > 0) return {LoopbackSocket::Step::Done, static_cast<std::size_t>(n)};
  if (n == 0) return {LoopbackSocket::Step::Closed, 0};
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return {LoopbackSocket::Step::Again, 0};
  return {LoopbackSocket::Step::Failed, 0};
}

}  // namespace

std::optional<LoopbackSocket> LoopbackSocket::start_connect(std::uint16_t port, bool& in_progress) {
  // Non-blocking throughout: a peer whose queue is full would otherwise hold connect()
  // for the system's whole retry time.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  LoopbackSocket socket(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    in_progress = false;
    return socket;
  }
  // An interrupted connect carries on in the background, so EINTR counts as in progress.
  if (errno != EINPROGRESS && errno != EINTR) return std::nullopt;
  in_progress = true;
  return socket;
}

LoopbackSocket::~LoopbackSocket() {
  if (handle_ != kNoHandle) ::close(handle_);
}

bool LoopbackSocket::connect_failed() const {
  int error = 0;
  socklen_t len = sizeof error;
  // SO_ERROR is 0 while the connect is pending, and reading it clears it: ask once, after Ready.
  return ::getsockopt(handle_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0;
}

LoopbackSocket::Wait LoopbackSocket::wait_writable(int ms) const { return wait_for(handle_, POLLOUT, ms); }
LoopbackSocket::Wait LoopbackSocket::wait_readable(int ms) const { return wait_for(handle_, POLLIN, ms); }

LoopbackSocket::Io LoopbackSocket::send(std::string_view bytes) {
  // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE; a short count is still Done.
  ssize_t n = ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // A send that accepts nothing is a failure, not an end.
  if (n == 0) return {Step::Failed, 0};
  return io_result(n);
}

LoopbackSocket::Io LoopbackSocket::receive(char* buf, std::size_t size) {
  return io_result(::recv(handle_, buf, size, 0));
}

}  // namespace fw::sys

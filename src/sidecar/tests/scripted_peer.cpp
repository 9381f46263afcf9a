/*
 * Runs a scripted TCP server on a thread of its own: the accept loop takes one connection at a
 * time, reads and records its request, then plays the step whose turn it is. Replies that keep
 * writing move to writer threads, so the loop is free for the next connection, and sockets that
 * must stay open are held until destruction. One byte in the stop pipe ends both the loop and the
 * writers. Callers read the request list under the mutex while the loop adds to it.
 */
#include "scripted_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace ov::test {

namespace {

int listen_on(std::uint16_t port, std::uint16_t& bound) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("scripted peer cannot listen");
  }
  // With port 0 the kernel picks the port at bind, so the number has to be read back from the
  // socket.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  return fd;
}

// Reads one request: the header block and a body of Content-Length bytes.
std::string read_request(int fd) {
  std::string data;
  char buf[4096];
  timeval tv{5, 0};  // hang guard
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  for (;;) {
    auto end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t body = 0;
      auto cl = data.find("Content-Length: ");
      // A match beyond the header block belongs to the body and is ignored. With the blank line
      // found at 40 and a length of 5, the request is complete at 49 bytes.
      if (cl != std::string::npos && cl < end) body = std::stoul(data.substr(cl + 16));
      if (data.size() >= end + 4 + body) return data;
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Close, error and the five-second timeout all end here, with whatever part has arrived.
    if (n <= 0) return data;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<Step> steps, std::uint16_t port) : steps_(std::move(steps)) {
  listen_fd_ = listen_on(port, port_);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  // Nobody reads this byte, so the pipe stays readable and every poll on it wakes, however many
  // writers there are.
  char x = 'x';
  (void)!::write(stop_pipe_[1], &x, 1);
  thread_.join();
  // The accept thread is joined first because it is the one that adds writers; from here the
  // vector can't grow.
  for (auto& w : writers_) w.join();
  ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  for (int fd : held_) ::close(fd);
}

std::vector<std::string> ScriptedPeer::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

std::uint16_t ScriptedPeer::free_port() {
  std::uint16_t port = 0;
  ::close(listen_on(0, port));
  return port;
}

bool ScriptedPeer::stopping(std::chrono::milliseconds wait) const {
  pollfd p{stop_pipe_[0], POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

void ScriptedPeer::keep_writing(int fd, const Step& step) {
  auto send_all = [fd](const char* data, std::size_t len) {
    while (len > 0) {
      ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
      if (n <= 0) return false;  // the client went away
      data += n;
      len -= static_cast<std::size_t>(n);
    }
    return true;
  };
  if (step.kind == Kind::Trickle) {
    // One byte per gap: no single read ever waits long, the reply never ends.
    for (std::size_t i = 0; !stopping(step.gap); ++i) {
      char c = i < step.reply.size() ? step.reply[i] : 'x';
      if (!send_all(&c, 1)) break;
    }
  } else {
    const std::string chunk(64 * 1024, 'x');
    bool alive = send_all(step.reply.data(), step.reply.size());
    for (std::size_t sent = 0; alive && sent < step.flood_bytes && !stopping(std::chrono::milliseconds(0));
         sent += chunk.size()) {
      alive = send_all(chunk.data(), std::min(chunk.size(), step.flood_bytes - sent));
    }
  }
  ::close(fd);
}

void ScriptedPeer::serve() {
  std::size_t next = 0;
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The script needs at least one step. With two, connections 0, 1, 2 and 3 play steps 0, 1, 1
    // and 1.
    const Step& step = steps_[std::min(next++, steps_.size() - 1)];
    std::string request = read_request(fd);
    {
      std::lock_guard lock(m_);
      requests_.push_back(request);
    }
    if (step.kind == Kind::Trickle || step.kind == Kind::Flood) {
      // The writer gets its own copy of the step and takes over closing the socket.
      writers_.emplace_back([this, fd, step] { keep_writing(fd, step); });
      continue;
    }
    if (!step.reply.empty()) (void)!::send(fd, step.reply.data(), step.reply.size(), MSG_NOSIGNAL);
    if (step.kind == Kind::Reply || step.kind == Kind::Close) {
      ::close(fd);
    } else {
      held_.push_back(fd);
    }
  }
}

}  // namespace ov::test

// Who holds a loopback port: real listening sockets in this process and in forked
// process trees, on a port of their own (no fixed port, no namespace needed).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fw/process/port_holder.hpp"

using namespace fw::process;

namespace {

// A listening TCP socket on `address`:`port` (port 0: any free one); -1 on failure.
int listen_on(int family, const char* address, std::uint16_t port, bool reuse_port = false) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse_port) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a->sin_addr);
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &a->sin6_addr);
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                 : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// A port nothing listens on now.
std::uint16_t free_port() {
  int fd = listen_on(AF_INET, "127.0.0.1", 0);
  std::uint16_t port = port_of(fd);
  ::close(fd);
  return port;
}

// A process in a session of its own whose child (same session, or one more session of
// its own with `grandchild_leaves`) listens on 127.0.0.1:`port`. Ends with the object.
class ListeningTree {
 public:
  ListeningTree(std::uint16_t port, bool grandchild_leaves, bool reuse_port = false) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    root_ = ::fork();
    if (root_ == 0) {
      ::setsid();
      pid_t listener = ::fork();
      if (listener == 0) {
        if (grandchild_leaves) ::setsid();
        int fd = listen_on(AF_INET, "127.0.0.1", port, reuse_port);
        const pid_t self = fd >= 0 ? ::getpid() : -1;
        (void)!::write(ready[1], &self, sizeof self);
        ::pause();
        ::_exit(0);
      }
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    EXPECT_EQ(::read(ready[0], &listener_, sizeof listener_), static_cast<ssize_t>(sizeof listener_));
    ::close(ready[0]);
  }
  ~ListeningTree() {
    // The listener may have left the root's session: it is ended by its own id.
    if (listener_ > 0) ::kill(listener_, SIGKILL);
    ::kill(-root_, SIGKILL);
    ::kill(root_, SIGKILL);
    int status;
    ::waitpid(root_, &status, 0);
  }
  std::uint32_t root() const { return static_cast<std::uint32_t>(root_); }
  bool listening() const { return listener_ > 0; }

 private:
  pid_t root_ = -1;
  pid_t listener_ = -1;
};

// A process that has nothing to do with any listener.
class Bystander {
 public:
  Bystander() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::pause();
      ::_exit(0);
    }
  }
  ~Bystander() {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_ = -1;
};

TEST(PortHolder, NothingListening) {
  const std::uint16_t port = free_port();
  EXPECT_EQ(loopback_port_taken(port).value(), false);
  EXPECT_EQ(loopback_port_holder(port, static_cast<std::uint32_t>(::getpid())).value(), PortHolder::Nobody);
}

// Every address a connection to 127.0.0.1 can reach counts; others do not.
TEST(PortHolder, ListenersThatTakeLoopbackConnections) {
  struct Case {
    int family;
    const char* address;
    bool reaches_loopback;
  } cases[] = {
      {AF_INET, "127.0.0.1", true},
      {AF_INET, "0.0.0.0", true},
      {AF_INET6, "::", true},
      {AF_INET, "127.0.0.2", false},
      {AF_INET6, "::1", false},
  };
  const auto self = static_cast<std::uint32_t>(::getpid());
  Bystander other;
  for (const auto& c : cases) {
    const std::uint16_t port = free_port();
    int fd = listen_on(c.family, c.address, port);
    if (fd < 0 && c.family == AF_INET6) continue;  // no IPv6 here
    ASSERT_GE(fd, 0) << c.address;
    EXPECT_EQ(loopback_port_taken(port).value(), c.reaches_loopback) << c.address;
    EXPECT_EQ(loopback_port_holder(port, self).value(), c.reaches_loopback ? PortHolder::Job : PortHolder::Nobody)
        << c.address;
    EXPECT_EQ(loopback_port_holder(port, other.pid()).value(),
              c.reaches_loopback ? PortHolder::Other : PortHolder::Nobody)
        << c.address;
    ::close(fd);
  }
}

// The listener is a process the root started, in its session or in one of its own.
TEST(PortHolder, AListenerTheRootStartedIsTheJobs) {
  for (bool leaves : {false, true}) {
    const std::uint16_t port = free_port();
    ListeningTree tree(port, leaves);
    ASSERT_TRUE(tree.listening());
    Bystander other;
    EXPECT_EQ(loopback_port_holder(port, tree.root()).value(), PortHolder::Job) << "left its session: " << leaves;
    EXPECT_EQ(loopback_port_holder(port, other.pid()).value(), PortHolder::Other) << "left its session: " << leaves;
  }
}

// A stranger that shares the port with the job's listener still makes it not the job's.
TEST(PortHolder, AStrangerBesideTheJobsListenerMakesItOther) {
  const std::uint16_t port = free_port();
  ListeningTree tree(port, false, /*reuse_port=*/true);
  ASSERT_TRUE(tree.listening());
  ASSERT_EQ(loopback_port_holder(port, tree.root()).value(), PortHolder::Job);
  int stranger = listen_on(AF_INET, "127.0.0.1", port, /*reuse_port=*/true);
  ASSERT_GE(stranger, 0);
  EXPECT_EQ(loopback_port_holder(port, tree.root()).value(), PortHolder::Other);
  ::close(stranger);
  EXPECT_EQ(loopback_port_holder(port, tree.root()).value(), PortHolder::Job);
}

}  // namespace

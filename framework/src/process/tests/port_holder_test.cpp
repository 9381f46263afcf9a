// Who holds a loopback port: real listening sockets in this process and in forked
// process trees, on a port of their own (no fixed port, no namespace needed); and the
// roads where the system's tables cannot be read, on a fixture process folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fw/detail/port_holder_at.hpp"
#include "fw/process/port_holder.hpp"
#include "fw/testing.hpp"

using namespace fw::process;

namespace {

namespace fs = std::filesystem;

// A listening TCP socket on `address`:`port` (port 0: any free one); -1 on failure.
int listen_on(int family, const char* address, std::uint16_t port, bool reuse_port = false, bool v6_only = false) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  if (reuse_port) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  if (v6_only) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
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
    bool v6_only;
    bool reaches_loopback;
  } cases[] = {
      {AF_INET, "127.0.0.1", false, true},
      {AF_INET, "0.0.0.0", false, true},
      {AF_INET6, "::", false, true},
      {AF_INET6, "::ffff:127.0.0.1", false, true},
      {AF_INET6, "::ffff:0.0.0.0", false, true},
      {AF_INET, "127.0.0.2", false, false},
      {AF_INET6, "::1", false, false},
      {AF_INET6, "::", true, false},  // IPv6 connections only
      {AF_INET6, "::ffff:127.0.0.2", false, false},
  };
  const auto self = static_cast<std::uint32_t>(::getpid());
  Bystander other;
  for (const auto& c : cases) {
    const std::uint16_t port = free_port();
    int fd = listen_on(c.family, c.address, port, false, c.v6_only);
    if (fd < 0 && c.family == AF_INET6) continue;  // no IPv6 here
    ASSERT_GE(fd, 0) << c.address;
    EXPECT_EQ(loopback_port_taken(port).value(), c.reaches_loopback) << c.address << (c.v6_only ? " v6-only" : "");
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

// A process folder laid out as /proc: the socket tables with one listener on
// 127.0.0.1:kPort (socket inode kInode) and the processes given, each with its stat
// line and its descriptor folder.
class ProcFixture {
 public:
  static constexpr std::uint16_t kPort = 3100;  // 0x0C1C in the tables
  static constexpr unsigned long kInode = 4711;
  static constexpr pid_t kRoot = 500, kChild = 501, kStranger = 900;

  enum class Fds { Holding, Empty, Unreadable };
  struct Process {
    pid_t pid, ppid, session;
    Fds fds;
  };

  ProcFixture() {
    fs::create_directories(dir_.path / "net");
    table("tcp", "0100007F:0C1C");
    header_only("tcp6");
  }
  const fs::path& path() const { return dir_.path; }

  // The listener's row in `name` ("tcp" or "tcp6") at `local`, as the kernel prints it.
  void table(const std::string& name, const std::string& local) {
    std::ofstream(dir_.path / "net" / name) << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when "
                                               "retrnsmt   uid  timeout inode\n"
                                            << "   0: " << local << " 00000000:0000 0A 00000000:00000000 00:00000000 "
                                            << "00000000  1000        0 " << kInode << " 1 0000000000000000 100 0 0 10 0\n";
  }
  void header_only(const std::string& name) {
    std::ofstream(dir_.path / "net" / name) << "  sl  local_address rem_address   st\n";
  }
  void add(const Process& p) {
    const fs::path at = dir_.path / std::to_string(p.pid);
    fs::create_directories(at);
    std::ofstream(at / "stat") << p.pid << " (node) S " << p.ppid << " " << p.session << " " << p.session
                               << " 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 100 0 0\n";
    if (p.fds == Fds::Unreadable) {
      std::ofstream(at / "fd") << "not a folder";  // listing it fails (ENOTDIR)
      return;
    }
    fs::create_directories(at / "fd");
    fs::create_symlink("/dev/null", at / "fd" / "0");
    if (p.fds == Fds::Holding) fs::create_symlink("socket:[" + std::to_string(kInode) + "]", at / "fd" / "3");
  }

 private:
  fw::testing::TempDir dir_{"fwports"};
};

// Where the tables or a descriptor folder cannot be read, the holder is unknown, never
// "another program"; the error names what could not be read.
TEST(PortHolder, UnreadableTablesAndFoldersLeaveTheHolderUnknown) {
  using F = ProcFixture;
  struct Case {
    const char* name;
    std::vector<F::Process> processes;
    std::string unreadable_table;             // removed from net/
    fw::Result<PortHolder> expected;          // the error: a piece of its text
  } cases[] = {
      {"the root holds it", {{F::kRoot, 1, F::kRoot, F::Fds::Holding}}, "", PortHolder::Job},
      {"a stranger holds it", {{F::kRoot, 1, F::kRoot, F::Fds::Empty}, {F::kStranger, 1, F::kStranger, F::Fds::Holding}},
       "", PortHolder::Other},
      {"the root's descriptors unreadable", {{F::kRoot, 1, F::kRoot, F::Fds::Unreadable}}, "",
       fw::err("/500/fd: Not a directory")},
      {"a child's descriptors unreadable, the listener not found",
       {{F::kRoot, 1, F::kRoot, F::Fds::Empty}, {F::kChild, F::kRoot, F::kRoot, F::Fds::Unreadable}}, "",
       fw::err("/501/fd: Not a directory")},
      {"a child's descriptors unreadable, the listener found in the root's",
       {{F::kRoot, 1, F::kRoot, F::Fds::Holding}, {F::kChild, F::kRoot, F::kRoot, F::Fds::Unreadable}}, "",
       PortHolder::Job},
      {"a stranger's descriptors unreadable", {{F::kRoot, 1, F::kRoot, F::Fds::Holding},
                                               {F::kStranger, 1, F::kStranger, F::Fds::Unreadable}},
       "", PortHolder::Job},
      {"no IPv4 table", {{F::kRoot, 1, F::kRoot, F::Fds::Holding}}, "tcp", fw::err("/net/tcp: No such file")},
  };
  for (const auto& c : cases) {
    ProcFixture proc;
    for (const auto& p : c.processes) proc.add(p);
    if (!c.unreadable_table.empty()) fs::remove(proc.path() / "net" / c.unreadable_table);
    auto got = fw::process::detail::loopback_port_holder_at(proc.path(), F::kPort, F::kRoot);
    if (c.expected) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_NE(got.error().find(c.expected.error()), std::string::npos) << c.name << ": " << got.error();
      EXPECT_NE(got.error().find("(os error"), std::string::npos) << c.name << ": " << got.error();
    }
  }
}

// A listener on the IPv4-mapped loopback address, as the IPv6 table prints it, and a
// system without the IPv6 table.
TEST(PortHolder, TheMappedLoopbackAddressAndAMissingIpv6Table) {
  using F = ProcFixture;
  {
    ProcFixture proc;
    proc.header_only("tcp");
    proc.table("tcp6", "0000000000000000FFFF00000100007F:0C1C");
    proc.add({F::kRoot, 1, F::kRoot, F::Fds::Empty});
    EXPECT_EQ(fw::process::detail::loopback_port_taken_at(proc.path(), F::kPort).value(), true);
    EXPECT_EQ(fw::process::detail::loopback_port_holder_at(proc.path(), F::kPort, F::kRoot).value(),
              PortHolder::Other);
  }
  {
    ProcFixture proc;
    fs::remove(proc.path() / "net" / "tcp6");
    proc.add({F::kRoot, 1, F::kRoot, F::Fds::Holding});
    EXPECT_EQ(fw::process::detail::loopback_port_holder_at(proc.path(), F::kPort, F::kRoot).value(), PortHolder::Job);
  }
}

}  // namespace

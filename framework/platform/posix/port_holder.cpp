// Linux: who holds a loopback port, from the kernel's socket tables and the open
// descriptors of the job's processes (see fw/process/port_holder.hpp).
#include "fw/process/port_holder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fw/detail/port_holder_at.hpp"
#include "ipv6_only.hpp"
#include "os_error.hpp"

namespace fw::process {

namespace fs = std::filesystem;
using detail::os_error_text;

namespace {

constexpr const char* kListenState = "0A";

fw::Error path_error(const fs::path& path, int err) { return fw::err(path.string() + ": " + os_error_text(err)); }

// A file of /proc whole; 0 or the error number of the failed call.
int read_text(const fs::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  out.clear();
  char buf[16384];
  int err = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return err;
}

// Ended between being listed and being read.
bool gone(int err) { return err == ENOENT || err == ESRCH; }

// The kernel prints each 32-bit word of an address as it lies in memory, "%08X".
std::string table_word(std::uint32_t in_memory) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", in_memory);
  return buf;
}

const std::string& ipv6_any() {
  static const std::string any = table_word(0) + table_word(0) + table_word(0) + table_word(0);
  return any;
}

// The local addresses (as the tables print them) whose listeners take connections to
// 127.0.0.1: on IPv6 the any-address (unless IPv6-only) and the IPv4-mapped loopback
// and any-address.
std::set<std::string> reaching_addresses(bool ipv6) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK), any = htonl(INADDR_ANY);
  if (!ipv6) return {table_word(loopback), table_word(any)};
  const std::string mapped = table_word(0) + table_word(0) + table_word(htonl(0x0000FFFFu));
  return {ipv6_any(), mapped + table_word(loopback), mapped + table_word(any)};
}

// Inodes of the listening sockets on `port` that a connection to 127.0.0.1 reaches.
fw::Result<std::vector<unsigned long>> reaching_listeners(const fs::path& proc, std::uint16_t port) {
  std::vector<unsigned long> inodes, dual_stack_candidates;
  for (bool ipv6 : {false, true}) {
    const fs::path table = proc / "net" / (ipv6 ? "tcp6" : "tcp");
    std::string text;
    if (const int e = read_text(table, text)) {
      // A kernel without IPv6 has no tcp6 table, and so no IPv6 listener.
      if (ipv6 && e == ENOENT) continue;
      return path_error(table, e);
    }
    const std::set<std::string> addresses = reaching_addresses(ipv6);
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the column heads
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      if (state != kListenState) continue;
      const auto colon = local.find(':');
      if (colon == std::string::npos) continue;
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
      const std::string address = local.substr(0, colon);
      if (!addresses.count(address)) continue;
      (ipv6 && address == ipv6_any() ? dual_stack_candidates : inodes).push_back(inode);
    }
  }
  if (dual_stack_candidates.empty()) return inodes;
  // An IPv6 any-address socket takes IPv4 connections unless it is IPv6-only.
  auto only = detail::ipv6_only_listeners(port);
  if (!only) return fw::err("cannot tell whether [::]:" + std::to_string(port) + " takes IPv4: " + only.error());
  for (unsigned long inode : dual_stack_candidates)
    if (!only->count(inode)) inodes.push_back(inode);
  return inodes;
}

struct ProcLinks {
  pid_t ppid = 0, pgid = 0, sid = 0;
};

// "<pid> (<comm>) <state> <ppid> <pgrp> <session> ...": comm may hold anything, so the
// fields are read after its last ')'.
bool parse_links(const std::string& stat, ProcLinks& out) {
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  return static_cast<bool>(rest >> state >> out.ppid >> out.pgid >> out.sid);
}

// `root` and every process of its job, as the job's guardian counts them.
fw::Result<std::set<pid_t>> job_processes(const fs::path& proc, pid_t root) {
  std::map<pid_t, ProcLinks> all;
  std::error_code ec;
  for (fs::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    // A process that ended meanwhile is no member; one whose entry this user may not
    // read (hidepid) is another user's, which a job of ours does not hold.
    if (const int e = read_text(it->path() / "stat", stat)) {
      if (gone(e) || e == EACCES || e == EPERM) continue;
      return path_error(it->path() / "stat", e);
    }
    ProcLinks links;
    if (parse_links(stat, links)) all[static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10))] = links;
  }
  if (ec) return fw::err(proc.string() + ": " + os_error_text(ec.value()));
  std::set<pid_t> members{root};
  for (const auto& [pid, links] : all)
    if (links.pgid == root || links.sid == root) members.insert(pid);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, links] : all) {
      if (!members.count(pid) && members.count(links.ppid)) grew = members.insert(pid).second;
    }
  }
  return members;
}

// Adds the socket inodes among a process's open descriptors (none once it has ended).
fw::Result<void> add_socket_inodes(const fs::path& proc, pid_t pid, std::set<unsigned long>& out) {
  const fs::path fds = proc / std::to_string(pid) / "fd";
  std::error_code ec;
  fs::directory_iterator it(fds, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    if (link_ec) {
      if (gone(link_ec.value())) continue;  // closed meanwhile
      return path_error(it->path(), link_ec.value());
    }
    unsigned long inode = 0;
    if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) out.insert(inode);
  }
  if (ec && !gone(ec.value())) return path_error(fds, ec.value());
  return {};
}

}  // namespace

namespace detail {

fw::Result<bool> loopback_port_taken_at(const fs::path& proc, std::uint16_t port) {
  auto listeners = reaching_listeners(proc, port);
  if (!listeners) return fw::err(listeners.error());
  return !listeners->empty();
}

fw::Result<PortHolder> loopback_port_holder_at(const fs::path& proc, std::uint16_t port, std::uint32_t root) {
  auto listeners = reaching_listeners(proc, port);
  if (!listeners) return fw::err(listeners.error());
  if (listeners->empty()) return PortHolder::Nobody;
  if (root == 0) return PortHolder::Other;

  auto members = job_processes(proc, static_cast<pid_t>(root));
  if (!members) return fw::err(members.error());
  std::set<unsigned long> held;
  fw::Result<void> unread;  // the first descriptor folder that could not be read
  for (pid_t pid : *members) {
    auto added = add_socket_inodes(proc, pid, held);
    if (!added && unread) unread = std::move(added);
  }
  for (unsigned long inode : *listeners) {
    if (held.count(inode)) continue;
    // A listener not found among the descriptors that could be read may be among those
    // that could not: who holds it is unknown.
    if (!unread) return fw::err(unread.error());
    return PortHolder::Other;
  }
  return PortHolder::Job;
}

}  // namespace detail

fw::Result<bool> loopback_port_taken(std::uint16_t port) { return detail::loopback_port_taken_at("/proc", port); }

fw::Result<PortHolder> loopback_port_holder(std::uint16_t port, std::uint32_t root) {
  return detail::loopback_port_holder_at("/proc", port, root);
}

}  // namespace fw::process

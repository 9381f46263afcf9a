// Linux: who holds a loopback port, from the kernel's socket tables and the open
// descriptors of the job's processes (see fw/process/port_holder.hpp).
#include "fw/process/port_holder.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "os_error.hpp"

namespace fw::process {

namespace fs = std::filesystem;
using detail::os_error_text;

namespace {

constexpr const char* kListenState = "0A";

// The kernel prints each 32-bit word of an address as it lies in memory, "%08X".
std::string table_word(std::uint32_t in_memory) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", in_memory);
  return buf;
}

// The local addresses (as the tables print them) whose listeners take connections to
// 127.0.0.1.
std::set<std::string> reaching_addresses(bool ipv6) {
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK), any = htonl(INADDR_ANY);
  if (!ipv6) return {table_word(loopback), table_word(any)};
  const std::string zero = table_word(0);
  const std::string mapped_prefix = zero + zero + table_word(htonl(0x0000FFFFu));
  return {zero + zero + zero + zero, mapped_prefix + table_word(loopback)};
}

// Inodes of the listening sockets on `port` that a connection to 127.0.0.1 reaches.
fw::Result<std::vector<unsigned long>> reaching_listeners(std::uint16_t port) {
  std::vector<unsigned long> inodes;
  for (bool ipv6 : {false, true}) {
    const char* table = ipv6 ? "/proc/net/tcp6" : "/proc/net/tcp";
    std::ifstream in(table);
    if (!in) {
      // A kernel without IPv6 has no tcp6 table, and so no IPv6 listener.
      if (ipv6 && errno == ENOENT) continue;
      return fw::err(std::string(table) + ": " + os_error_text(errno));
    }
    const std::set<std::string> addresses = reaching_addresses(ipv6);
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
      if (addresses.count(local.substr(0, colon))) inodes.push_back(inode);
    }
  }
  return inodes;
}

struct ProcLinks {
  pid_t ppid = 0, pgid = 0, sid = 0;
};

// "<pid> (<comm>) <state> <ppid> <pgrp> <session> ...": comm may hold anything, so the
// fields are read after its last ')'.
bool read_links(pid_t pid, ProcLinks& out) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!in || !std::getline(in, all)) return false;
  const auto close = all.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(all.substr(close + 1));
  std::string state;
  return static_cast<bool>(rest >> state >> out.ppid >> out.pgid >> out.sid);
}

// `root` and every process of its job, as the job's guardian counts them.
std::set<pid_t> job_processes(pid_t root) {
  std::map<pid_t, ProcLinks> all;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    ProcLinks links;
    if (read_links(pid, links)) all[pid] = links;
  }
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

// The socket inodes among a process's open descriptors (none when it is gone or not
// ours to look at).
void add_socket_inodes(pid_t pid, std::set<unsigned long>& out) {
  std::error_code ec;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    const std::string target = fs::read_symlink(it->path(), link_ec).string();
    unsigned long inode = 0;
    if (!link_ec && std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) out.insert(inode);
  }
}

}  // namespace

fw::Result<bool> loopback_port_taken(std::uint16_t port) {
  auto listeners = reaching_listeners(port);
  if (!listeners) return fw::err(listeners.error());
  return !listeners->empty();
}

fw::Result<PortHolder> loopback_port_holder(std::uint16_t port, std::uint32_t root) {
  auto listeners = reaching_listeners(port);
  if (!listeners) return fw::err(listeners.error());
  if (listeners->empty()) return PortHolder::Nobody;
  if (root == 0) return PortHolder::Other;

  std::set<unsigned long> held;
  for (pid_t pid : job_processes(static_cast<pid_t>(root))) add_socket_inodes(pid, held);
  for (unsigned long inode : *listeners)
    if (!held.count(inode)) return PortHolder::Other;
  return PortHolder::Job;
}

}  // namespace fw::process

#pragma once
// Who holds a loopback port: before a program is given a secret to use on 127.0.0.1,
// its launcher can tell whether the socket that takes those connections belongs to
// the process it started (or to one of that process's kill-on-close job) or to some
// other program that got there first.
//
// The listeners that count are those a connection to 127.0.0.1:`port` can reach: TCP
// sockets in the listening state bound to 127.0.0.1 or 0.0.0.0, to the IPv4-mapped
// ::ffff:127.0.0.1 or ::ffff:0.0.0.0, or to the IPv6 any-address unless the socket
// takes IPv6 connections only (IPV6_V6ONLY).
//
// Linux (platform/posix/port_holder.cpp): the listeners are read from /proc/net/tcp
// and /proc/net/tcp6 (this process's network namespace), each with its socket inode;
// whether an IPv6 any-address listener is IPv6-only, from the socket diagnostics
// (NETLINK_SOCK_DIAG). The job's processes are `root` and every process whose session
// or process group is `root`'s, or that descends from one of them (what the job's
// guardian ends). A listener is the job's when "socket:[inode]" is among the open
// descriptors of one of them (/proc/<pid>/fd). A listener found in none of the folders
// that could be read while one could not leaves the holder unknown: an error.
//
// Windows (on paper; the same contract): GetExtendedTcpTable with AF_INET and
// TCP_TABLE_OWNER_PID_LISTENER, and again with AF_INET6, gives every listening
// socket with its local address, port (network order in the low 16 bits of
// dwLocalPort) and owning process id. A row counts as above (127.0.0.1 or 0.0.0.0;
// :: or ::ffff:127.0.0.1; the table does not tell IPV6_V6ONLY, so a :: row counts,
// the cautious reading). Its owner is the job's when it is `root` itself, or when
// OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, owner) succeeds and IsProcessInJob
// answers TRUE for that process and the kill-on-close job kept open for `root` (the
// job close_kept_jobs_holding finds; its processes cannot break away). An owner that
// cannot be opened is not the job's.
#include <cstdint>

#include "fw/result.hpp"

namespace fw::process {

enum class PortHolder {
  Nobody,  // nothing listens there
  Job,     // every listener belongs to `root` or a process of its job
  Other,   // at least one listener belongs to a process outside it
};

// Whether anything listens where a connection to 127.0.0.1:`port` would go.
fw::Result<bool> loopback_port_taken(std::uint16_t port);

// Who holds the listeners a connection to 127.0.0.1:`port` would reach, judged
// against the process `root` and its kill-on-close job. An error, naming what could
// not be read and why, when the operating system's tables cannot tell.
fw::Result<PortHolder> loopback_port_holder(std::uint16_t port, std::uint32_t root);

}  // namespace fw::process

#pragma once
// Which IPv6 listeners take IPv6 connections only (IPV6_V6ONLY): the kernel's socket
// tables in /proc do not say, its socket diagnostics do.
#include <cstdint>
#include <set>

#include "fw/result.hpp"

namespace fw::process::detail {

// Inodes of the IPv6-only TCP sockets listening on `port` in this network namespace.
fw::Result<std::set<unsigned long>> ipv6_only_listeners(std::uint16_t port);

}  // namespace fw::process::detail

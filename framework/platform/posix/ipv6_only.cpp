// IPv6-only listeners, from the kernel's socket diagnostics (NETLINK_SOCK_DIAG), which
// report IPV6_V6ONLY with every IPv6 socket.
#include "ipv6_only.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "os_error.hpp"

namespace fw::process::detail {

namespace {

fw::Error diag_error(int err) { return fw::err("socket diagnostics: " + os_error_text(err)); }

// Closes the netlink socket on every way out of the query, errors included.
struct Socket {
  int fd;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

fw::Result<std::set<unsigned long>> ipv6_only_listeners(std::uint16_t port) {
  Socket s{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
  if (s.fd < 0) return diag_error(errno);
  // Header and request go out as one contiguous message, whose length field covers both.
  struct {
    nlmsghdr head;
    inet_diag_req_v2 req;
  } ask{};
  ask.head.nlmsg_len = sizeof ask;
  ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = AF_INET6;
  ask.req.sdiag_protocol = IPPROTO_TCP;
  // A bit mask of TCP states: TCP_LISTEN is 10, so only bit 10 (1024) is set.
  ask.req.idiag_states = 1u << TCP_LISTEN;
  // The port id stays zero, which addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do sent = ::sendto(s.fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent < 0) return diag_error(errno);

  std::set<unsigned long> only;
  alignas(nlmsghdr) char buf[32768];
  // A dump can span several datagrams. The set is returned only at NLMSG_DONE, so a list cut short
  // by an error is never passed off as complete.
  for (;;) {
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return diag_error(errno);
    if (n == 0) return diag_error(EPIPE);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, static_cast<unsigned>(n)); h = NLMSG_NEXT(h, n)) {
      if (h->nlmsg_type == NLMSG_DONE) return only;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        // The kernel sends errno negated, so -13 is reported as 13; a zero, a bare
        // acknowledgement, is not an expected answer here and becomes EPROTO.
        return diag_error(e->error ? -e->error : EPROTO);
      }
      if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
      const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      // The request filters by family, protocol and state only, so the port, in network byte
      // order, is matched here.
      if (ntohs(msg->id.idiag_sport) != port) continue;
      // What remains after the netlink header and the fixed part is the attribute list.
      int left = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
      for (auto* at = reinterpret_cast<rtattr*>(const_cast<inet_diag_msg*>(msg) + 1); RTA_OK(at, left);
           at = RTA_NEXT(at, left)) {
        // The attribute's payload is one byte; a socket with a zero there, or without the
        // attribute, is left out.
        if (at->rta_type == INET_DIAG_SKV6ONLY && *static_cast<const unsigned char*>(RTA_DATA(at)))
          only.insert(msg->idiag_inode);
      }
    }
  }
}

}  // namespace fw::process::detail

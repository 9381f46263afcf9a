#include "shutdown.hpp"

#include "console.hpp"
#include "loopback.hpp"
#include "readiness.hpp"
#include "utf8.hpp"

namespace ov::sidecar {

std::string shutdown_request(std::string_view token) {
  std::string r = "POST /api/tasks/shutdown HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  if (!token.empty()) r += "x-ov-token: " + std::string(token) + "\r\n";
  r += "Content-Length: 0\r\nConnection: close\r\n\r\n";
  return r;
}

bool graceful_shutdown(std::uint16_t port, std::string_view token, const ShutdownTiming& timing) {
  // One bound for the whole exchange: the exit waits for it, and for nothing longer.
  const auto deadline = Clock::now() + timing.total;
  auto conn = LoopbackConnection::connect(port, deadline);
  if (!conn) {
    console::out("[sidecar] backend unreachable, skip graceful shutdown\n");
    return false;
  }
  if (!conn->write_all(shutdown_request(token), timing.write_timeout, deadline)) return false;
  // A read error or running out of time only ends the reading: what came so far counts.
  // More than a control reply can hold counts as no reply.
  ReadOutcome reply = conn->read_to_end(timing.read_timeout, deadline);
  if (reply.end == ReadOutcome::End::TooLarge || !is_valid_utf8(reply.bytes)) reply.bytes.clear();
  bool ok = status_is_200(reply.bytes);
  console::out(ok ? "[sidecar] graceful shutdown done\n" : "[sidecar] graceful shutdown not confirmed\n");
  return ok;
}

bool graceful_shutdown(std::uint16_t port, std::string_view token) {
  return graceful_shutdown(port, token, ShutdownTiming{});
}

}  // namespace ov::sidecar

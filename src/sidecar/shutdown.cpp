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
  auto conn = LoopbackConnection::connect(port);
  if (!conn) {
    console::out("[sidecar] backend unreachable, skip graceful shutdown\n");
    return false;
  }
  conn->set_send_timeout(timing.write_timeout);
  conn->set_receive_timeout(timing.read_timeout);
  if (!conn->write_all(shutdown_request(token))) return false;
  // A read error (the timeout too) only ends the reading: what came so far counts.
  bool complete = false;
  std::string reply = conn->read_to_end(complete);
  if (!is_valid_utf8(reply)) reply.clear();
  bool ok = status_is_200(reply);
  console::out(ok ? "[sidecar] graceful shutdown done\n" : "[sidecar] graceful shutdown not confirmed\n");
  return ok;
}

bool graceful_shutdown(std::uint16_t port, std::string_view token) {
  return graceful_shutdown(port, token, ShutdownTiming{});
}

}  // namespace ov::sidecar

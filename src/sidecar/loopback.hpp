#pragma once
// One raw TCP connection to 127.0.0.1, as the control requests to the back end use it:
// no connect limit beyond the system's own, optional send/receive timeouts.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ov::sidecar {

class LoopbackConnection {
 public:
  // Empty when the connection cannot be made.
  static std::optional<LoopbackConnection> connect(std::uint16_t port);
  LoopbackConnection(LoopbackConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;
  ~LoopbackConnection();

  // Failures to set a timeout are ignored, as the callers want.
  void set_receive_timeout(std::chrono::milliseconds t);
  void set_send_timeout(std::chrono::milliseconds t);

  // Writes everything; interrupted writes are retried. False on any error, including a
  // write that accepts no bytes.
  bool write_all(std::string_view bytes);

  // Reads until the peer closes. `complete` is false when a read failed (a timeout
  // included); the bytes read until then are returned either way.
  std::string read_to_end(bool& complete);

 private:
  explicit LoopbackConnection(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace ov::sidecar

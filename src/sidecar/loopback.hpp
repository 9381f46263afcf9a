#pragma once
// One raw TCP connection to 127.0.0.1, as the control requests to the back end use it.
// Every step is bounded twice: by its own wait and by a deadline for the whole
// exchange, so a peer that never completes the connection, trickles its reply a byte
// at a time or floods cannot hold the caller.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/sys/loopback_socket.hpp"

namespace ov::sidecar {

using Clock = std::chrono::steady_clock;

// A control reply is a status line, a few headers and a tiny body; a peer that sends
// more than this is not answering a control request.
inline constexpr std::size_t kMaxControlReply = 64 * 1024;

// No wait of its own: only the deadline bounds the step.
inline constexpr std::chrono::milliseconds kNoStepLimit = std::chrono::milliseconds::max();

struct ReadOutcome {
  enum class End {
    Closed,    // the peer closed: the reply is complete
    TimedOut,  // one wait for bytes, or the whole exchange, ran out of time
    Failed,    // a read error
    TooLarge,  // more than the cap arrived
  };
  std::string bytes;  // what came before the end
  End end = End::Failed;
};

class LoopbackConnection {
 public:
  // Empty when the connection is refused, fails, or is not made before `deadline`.
  static std::optional<LoopbackConnection> connect(std::uint16_t port, Clock::time_point deadline);
  LoopbackConnection(LoopbackConnection&&) noexcept = default;
  LoopbackConnection& operator=(LoopbackConnection&&) = delete;
  LoopbackConnection(const LoopbackConnection&) = delete;

  // Writes everything; interrupted writes are retried. False on any error, a write
  // that accepts no bytes, a wait for room longer than `step`, or the deadline.
  bool write_all(std::string_view bytes, std::chrono::milliseconds step, Clock::time_point deadline);

  // Reads until the peer closes, one wait for bytes lasts longer than `step`, the
  // deadline passes, a read fails, or more than `cap` bytes arrived.
  ReadOutcome read_to_end(std::chrono::milliseconds step, Clock::time_point deadline,
                          std::size_t cap = kMaxControlReply);

 private:
  explicit LoopbackConnection(fw::sys::LoopbackSocket socket) : socket_(std::move(socket)) {}
  // Waits for room to write (or bytes to read) up to the step and the deadline; false
  // when time ran out or on error.
  bool wait_for(bool writable, std::chrono::milliseconds step, Clock::time_point deadline);
  fw::sys::LoopbackSocket socket_;
};

}  // namespace ov::sidecar

#pragma once
// A non-blocking TCP socket to 127.0.0.1. The steps report what happened without
// waiting; the caller decides how long to wait for readiness and when to give up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fw/sys/handle.hpp"

namespace fw::sys {

class LoopbackSocket {
 public:
  enum class Step {
    Done,        // the step completed (`count` bytes moved)
    Again,       // nothing can move yet (or a signal interrupted): wait, then retry
    Closed,      // the peer closed (reads only)
    Failed,      // any other error
  };
  struct Io {
    Step step = Step::Failed;
    std::size_t count = 0;
  };
  enum class Wait { Ready, TimedOut, Interrupted, Failed };

  // Starts connecting to 127.0.0.1:`port`. Empty when that failed at once; otherwise
  // `in_progress` tells whether the connection is still being made (wait for it to
  // become writable, then ask connect_error()).
  static std::optional<LoopbackSocket> start_connect(std::uint16_t port, bool& in_progress);
  LoopbackSocket(LoopbackSocket&& o) noexcept : handle_(o.handle_) { o.handle_ = kNoHandle; }
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  // True when the connection that was in progress failed.
  bool connect_failed() const;
  // Waits up to `ms` milliseconds (> 0) for room to write / bytes (or an end) to read.
  // Ready also covers an error or a hang-up, which the next step reports.
  Wait wait_writable(int ms) const;
  Wait wait_readable(int ms) const;
  // Never raises a signal when the peer has gone.
  Io send(std::string_view bytes);
  Io receive(char* buf, std::size_t size);

 private:
  explicit LoopbackSocket(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = kNoHandle;
};

}  // namespace fw::sys

/*
 * Carries one request and its reply over a loopback socket without ever blocking past a given
 * moment. Each operation takes an absolute deadline, and wait_for turns what is left of it into a
 * wait in milliseconds, so time spent in earlier steps is never granted again. Writing tries first
 * and waits when the socket has no room; reading waits before each receive.
 */
#include "loopback.hpp"

#include <algorithm>

namespace ov::sidecar {

namespace {

using Socket = fw::sys::LoopbackSocket;

// Milliseconds to wait: the smaller of the step and what is left before the deadline
// (rounded up, so a wait never ends a moment too early); 0 when nothing is left.
int wait_ms(std::chrono::milliseconds step, Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return 0;
  auto wait = std::min(left, step);
  // The cap of one day keeps the cast to int in range, since kNoStepLimit is the largest
  // millisecond count there is and a deadline may be far off.
  return static_cast<int>(std::min<std::chrono::milliseconds::rep>(wait.count(), 24 * 3600 * 1000));
}

}  // namespace

std::optional<LoopbackConnection> LoopbackConnection::connect(std::uint16_t port, Clock::time_point deadline) {
  bool in_progress = false;
  auto socket = Socket::start_connect(port, in_progress);
  if (!socket) return std::nullopt;
  LoopbackConnection conn(std::move(*socket));
  if (!in_progress) return conn;
  if (!conn.wait_for(true, kNoStepLimit, deadline)) return std::nullopt;
  // A socket also turns writable when its connect has failed, so readiness alone does not prove a
  // connection.
  if (conn.socket_.connect_failed()) return std::nullopt;
  return conn;
}

bool LoopbackConnection::wait_for(bool writable, std::chrono::milliseconds step, Clock::time_point deadline) {
  for (;;) {
    const int ms = wait_ms(step, deadline);
    if (ms == 0) return false;
    auto r = writable ? socket_.wait_writable(ms) : socket_.wait_readable(ms);
    // An interrupted wait starts over with a full step, but the deadline stays where it was, so
    // interruptions cannot prolong it without end.
    if (r == Socket::Wait::Interrupted) continue;
    return r == Socket::Wait::Ready;  // ready, or an error/hang-up that the next step reports
  }
}

bool LoopbackConnection::write_all(std::string_view bytes, std::chrono::milliseconds step,
                                   Clock::time_point deadline) {
  while (!bytes.empty()) {
    auto io = socket_.send(bytes);
    if (io.step == Socket::Step::Again) {
      if (!wait_for(true, step, deadline)) return false;
      continue;
    }
    if (io.step != Socket::Step::Done) return false;
    bytes.remove_prefix(io.count);
  }
  return true;
}

ReadOutcome LoopbackConnection::read_to_end(std::chrono::milliseconds step, Clock::time_point deadline,
                                            std::size_t cap) {
  ReadOutcome out;
  char buf[8192];
  for (;;) {
    if (!wait_for(false, step, deadline)) {
      out.end = ReadOutcome::End::TimedOut;
      return out;
    }
    auto io = socket_.receive(buf, sizeof buf);
    switch (io.step) {
      case Socket::Step::Again:
        continue;
      case Socket::Step::Failed:
        out.end = ReadOutcome::End::Failed;
        return out;
      case Socket::Step::Closed:
        out.end = ReadOutcome::End::Closed;
        return out;
      case Socket::Step::Done:
        break;
    }
    // Tested before appending, so the kept bytes never exceed the cap; with the default, a reply
    // of exactly 65536 bytes still passes.
    if (out.bytes.size() + io.count > cap) {
      out.end = ReadOutcome::End::TooLarge;
      return out;
    }
    out.bytes.append(buf, io.count);
  }
}

}  // namespace ov::sidecar

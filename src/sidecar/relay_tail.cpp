/*
 * Shares the last non-blank output line between the relay's thread and one that waits for it. One
 * mutex guards both the line and the stop flag.
 */
#include "relay_tail.hpp"

namespace ov::sidecar {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// At most `max` bytes, never ending inside a UTF-8 sequence.
std::string_view cut(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // If a three-byte character fills bytes 299 to 301, the end steps back from 300 to 299 and the
  // character is dropped whole.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

void RelayTail::note(std::string_view piece) {
  std::string_view line = trimmed(piece);
  if (line.empty()) return;
  std::string kept(cut(line, kMaxLine));
  // The mark is added after the cut, so a shortened line may exceed kMaxLine by its three bytes.
  if (kept.size() < line.size()) kept += "…";
  std::lock_guard lock(m_);
  last_ = std::move(kept);
}

void RelayTail::stopped() {
  {
    std::lock_guard lock(m_);
    stopped_ = true;
  }
  cv_.notify_all();
}

std::string RelayTail::last_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_);
  // The predicate makes a stop that came before this call return at once; on a timeout the newest
  // line so far is given.
  cv_.wait_for(lock, limit, [this] { return stopped_; });
  return last_;
}

}  // namespace ov::sidecar

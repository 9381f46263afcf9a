#pragma once
// The end of what the relay passed on, kept for the fatal dialog: when the back end
// ends before it is ready, its last line of output usually says why.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace ov::sidecar {

class RelayTail {
 public:
  // Longest last line kept (bytes, cut on a character boundary).
  static constexpr std::size_t kMaxLine = 300;

  // One relayed piece (UTF-8 text with its line end); a blank one changes nothing.
  void note(std::string_view piece);
  // The relay has stopped: nothing more will come.
  void stopped();
  // Waits up to `limit` for the relay to stop (the back end's last output may still
  // be on its way), then gives the last non-blank line, "" when there was none.
  std::string last_line(std::chrono::milliseconds limit);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::string last_;
  bool stopped_ = false;
};

}  // namespace ov::sidecar

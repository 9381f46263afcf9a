/*
 * Writes diagnostic messages whole to stdout or stderr, or into a buffer while a Capture object
 * lives. Both public writers go through write_stream, which picks the destination.
 */
#include "console.hpp"

#include <cstdio>
#include <mutex>
#include <system_error>

namespace ov::console {

namespace {

struct Captured {
  std::string out, err;
};
// Guards the pointer and the strings behind it.
std::mutex g_capture_mutex;
Captured* g_capture = nullptr;
// One message at a time on the streams: a message is written and flushed whole.
std::mutex g_stream_mutex;

void write_stream(FILE* stream, std::string_view message, bool is_out) {
  {
    // Released before the stream lock is taken, so the two are never held together.
    std::lock_guard lock(g_capture_mutex);
    if (g_capture) {
      (is_out ? g_capture->out : g_capture->err).append(message);
      return;
    }
  }
  std::lock_guard lock(g_stream_mutex);
  std::fwrite(message.data(), 1, message.size(), stream);
  std::fflush(stream);
}

}  // namespace

void out(std::string_view message) { write_stream(stdout, message, true); }
void err(std::string_view message) { write_stream(stderr, message, false); }

Capture::Capture() {
  std::lock_guard lock(g_capture_mutex);
  // One global buffer serves the process, so only one Capture may live at a time.
  g_capture = new Captured;
}
Capture::~Capture() {
  std::lock_guard lock(g_capture_mutex);
  delete g_capture;
  g_capture = nullptr;
}
std::string Capture::out() const {
  std::lock_guard lock(g_capture_mutex);
  return g_capture ? g_capture->out : std::string();
}
std::string Capture::err() const {
  std::lock_guard lock(g_capture_mutex);
  return g_capture ? g_capture->err : std::string();
}

std::string os_error_text(int err) {
  // Takes an errno value: 2 gives "No such file or directory (os error 2)" on Linux.
  return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace ov::console

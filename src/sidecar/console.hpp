#pragma once
// The shell's diagnostic lines. Each message goes out whole while its stream is held,
// so lines of the relay and of the shell never interleave.
#include <string>
#include <string_view>

namespace ov::console {

void out(std::string_view message);  // standard output
void err(std::string_view message);  // standard error

// Tests: collects what would have been written, for the life of the object.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string out() const;
  std::string err() const;
};

// "<description> (os error <n>)", the form every system error takes in messages.
std::string os_error_text(int err);

}  // namespace ov::console

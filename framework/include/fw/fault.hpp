#pragma once
// Programming faults (an unregistered state type, a state type registered twice, a
// lock left broken by an earlier fault). They are not errors to handle: a fault stops
// the operation that met it. The framework catches `Fault` only at its own boundaries
// (a task on the async runtime, an IPC command, the run routine) and reports it there.
#include <exception>
#include <string>

namespace fw {

class Fault : public std::exception {
 public:
  explicit Fault(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void fault(std::string message);

// Writes the fault report line for the current thread to stderr.
void report_fault(const std::string& message);

// Name of the calling thread as the fault report shows it.
std::string current_thread_name();

}  // namespace fw

/*
 * Throws a message as a Fault, and reports one on stderr under the current thread's name, or
 * "<unnamed>" when it has none.
 */
#include "fw/fault.hpp"

#include <cstdio>

#include "fw/sys/thread.hpp"

namespace fw {

void fault(std::string message) { throw Fault(std::move(message)); }

std::string current_thread_name() {
  std::string name = sys::current_thread_name();
  return name.empty() ? "<unnamed>" : name;
}

void report_fault(const std::string& message) {
  std::fprintf(stderr, "thread '%s' faulted: %s\n", current_thread_name().c_str(), message.c_str());
  std::fflush(stderr);
}

}  // namespace fw

#include "fw/fault.hpp"

#include <pthread.h>

#include <cstdio>

namespace fw {

void fault(std::string message) { throw Fault(std::move(message)); }

std::string current_thread_name() {
  char name[32] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  return name;
}

void report_fault(const std::string& message) {
  std::fprintf(stderr, "thread '%s' faulted: %s\n", current_thread_name().c_str(), message.c_str());
  std::fflush(stderr);
}

}  // namespace fw

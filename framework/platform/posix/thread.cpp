/*
 * Names the calling thread, and runs a function to its end on a new thread whose stack size the
 * caller chooses.
 */
#include "fw/sys/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <string>

namespace fw::sys {

void set_current_thread_name(std::string_view name) {
  // Linux refuses names of more than 15 bytes, so a longer one is cut instead of failing.
  std::string kept(name.substr(0, 15));
  pthread_setname_np(pthread_self(), kept.c_str());
}

std::string current_thread_name() {
  char name[32] = {0};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

namespace {

void* thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  // The function is lent by address, not copied; the join below keeps the caller here until it has
  // run.
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return err(std::strerror(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace fw::sys

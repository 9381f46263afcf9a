#pragma once
// Thread facilities the standard library lacks: names (shown by debuggers and in fault
// reports) and a thread with a stack of a chosen size.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "fw/result.hpp"

namespace fw::sys {

// Names the calling thread; long names are cut to what the system keeps (15 bytes).
void set_current_thread_name(std::string_view name);
// The calling thread's name; empty when it has none.
std::string current_thread_name();

// Runs `fn` on a new thread with a stack of `stack_size` bytes and waits for it to
// finish. Fails when the thread cannot be made.
Result<void> run_on_thread_with_stack(std::size_t stack_size, const std::function<void()>& fn);

}  // namespace fw::sys

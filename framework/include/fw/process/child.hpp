#pragma once
// Handle of a spawned child process.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "fw/result.hpp"

namespace fw::process {

namespace detail {
struct ChildState;
}

// Tells whether a child has ended, without owning it: whoever holds the Child handle
// may kill it meanwhile.
class ExitWatch {
 public:
  explicit ExitWatch(std::shared_ptr<detail::ChildState> state);
  // Waits up to `limit` for the child to end; true once it has ended.
  bool wait(std::chrono::milliseconds limit) const;
  bool ended() const { return wait(std::chrono::milliseconds(0)); }
  // How the child ended: its exit code, or the signal that ended it. Empty while it
  // runs (and when nobody could learn it).
  std::optional<int> exit_code() const;
  std::optional<int> exit_signal() const;

 private:
  std::shared_ptr<detail::ChildState> state_;
};

// How long Child::kill waits for the killed child to end.
inline constexpr std::chrono::milliseconds kKillWaitBound{5000};

class Child {
 public:
  explicit Child(std::shared_ptr<detail::ChildState> state);
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t pid() const;
  ExitWatch exit_watch() const { return ExitWatch(state_); }

  // Ends the child together with the processes it started in its own process group,
  // and waits until the child has ended (an error once kKillWaitBound has passed
  // without it). Safe to call again, also after the child ended by itself.
  fw::Result<void> kill();

  // Writes to the child's standard input.
  fw::Result<void> write(std::string_view bytes);

 private:
  std::shared_ptr<detail::ChildState> state_;
};

}  // namespace fw::process

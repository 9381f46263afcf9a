#pragma once
// Handle of a spawned child process.
#include <cstdint>
#include <memory>
#include <string_view>

#include "fw/result.hpp"

namespace fw::process {

namespace detail {
struct ChildState;
}

class Child {
 public:
  explicit Child(std::shared_ptr<detail::ChildState> state);
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  std::uint32_t pid() const;

  // Ends the child together with the processes it started in its own process group,
  // and waits until the child has ended. Safe to call again, also after the child
  // ended by itself.
  fw::Result<void> kill();

  // Writes to the child's standard input.
  fw::Result<void> write(std::string_view bytes);

 private:
  std::shared_ptr<detail::ChildState> state_;
};

}  // namespace fw::process

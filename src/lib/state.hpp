#pragma once
// The shell's two managed state objects. Each is a mutex around an optional value,
// held for one store, take or copy only, and never together with the other.
#include <optional>
#include <string>
#include <utility>

#include "fw/process/child.hpp"
#include "fw/sync.hpp"

namespace ov {

// The back end's per-launch credentials.
struct LocalCreds {
  std::string token;      // 72 characters: two v4 UUIDs
  std::string media_key;  // 36 characters: one v4 UUID (JSON key "mediaKey")

  bool operator==(const LocalCreds&) const = default;
};

// Handle of the back-end child: stored once by the start-up task, taken by the exit
// handler.
struct SidecarState {
  fw::Mutex<std::optional<fw::process::Child>> child;

  void store(fw::process::Child handle) { *child.lock() = std::move(handle); }
  // Watches the stored child without taking it; none once the exit handling took it.
  std::optional<fw::process::ExitWatch> exit_watch() {
    auto guard = child.lock();
    if (!*guard) return std::nullopt;
    return (*guard)->exit_watch();
  }
  std::optional<fw::process::Child> take() {
    auto guard = child.lock();
    std::optional<fw::process::Child> out = std::move(*guard);
    guard->reset();
    return out;
  }
};

// Stored once by the start-up task, read by copy, never emptied. The page is given them
// only while they are released: after the shell has made sure that what listens on the
// back end's port is the back end it launched, and until it has seen that back end end
// (another program may take the port then), so they never reach another program.
struct LocalCredsState {
  struct Slot {
    std::optional<LocalCreds> creds;
    bool released = false;
    bool withdrawn = false;
  };
  fw::Mutex<Slot> slot;

  void store(LocalCreds value) { slot.lock()->creds = std::move(value); }
  void release_to_page() { slot.lock()->released = true; }
  // The back end has ended: the page gets none from now on, for the process's life.
  void withdraw_from_page() { slot.lock()->withdrawn = true; }
  std::optional<LocalCreds> get() { return slot.lock()->creds; }
  // The credentials while released, else none.
  std::optional<LocalCreds> for_page() {
    auto guard = slot.lock();
    return guard->released && !guard->withdrawn ? guard->creds : std::nullopt;
  }
};

}  // namespace ov

#pragma once
// The back end is never restarted behind the user's back, but the page is told when it
// has ended while the app is open: it then shows one lasting notice that offers to
// restart the app, instead of load errors with retries that cannot succeed.
#include <functional>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/json.hpp"
#include "fw/process/child.hpp"
#include "fw/sync.hpp"
#include "lib/state.hpp"

namespace ov {

// The event sent to the main window's page when the back end has ended; payload {}.
inline constexpr const char* kBackendExitedEvent = "backend-exited";

enum class BackendPhase {
  Starting,  // the start-up sequence has not shown the window yet
  Running,   // started; its end from here on is news for the page
  Stopping,  // the exit handling stops it: its end is expected
  Ended,     // it ended by itself while the app was open
};

// Managed state: where the back end stands, for the watch, the exit handler and the page.
struct BackendStatusState {
  fw::Mutex<BackendPhase> phase{BackendPhase::Starting};

  BackendPhase get() { return *phase.lock(); }
  // Running from Starting only: a back end that has already ended or is being stopped
  // stays so.
  void mark_running();
  // The exit handling begins: whatever ends from here on ends on purpose.
  void mark_stopping() { *phase.lock() = BackendPhase::Stopping; }
  // The back end has ended: true when that is news for the page (it was running).
  bool mark_ended();
};

std::string_view backend_phase_name(BackendPhase phase);

// The answer of the page's `backend_status` command: {"state": "starting" | "running" |
// "stopping" | "ended"}.
fw::Json backend_status(BackendStatusState& status);

// Waits until `child` ends; then withdraws the credentials from the page (whatever
// listens on the port from now on may be another program), and, unless the exit handling
// is stopping it, marks the back end ended and calls `report` once.
void watch_backend_until_end(const fw::process::ExitWatch& child, BackendStatusState& status, LocalCredsState& creds,
                             const std::function<void()>& report);

// Called once the start-up has shown the window: marks the back end running and watches it
// on the blocking pool; its end is sent to the main window's page as kBackendExitedEvent.
void start_backend_watch(const fw::AppHandle& app);

}  // namespace ov

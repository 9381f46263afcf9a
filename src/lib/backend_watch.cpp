/*
 * Follows the back end process until it ends and tells the page if that was unexpected.
 * start_backend_watch sets the phase to Running and leaves a pool worker waiting; at the end the
 * worker withdraws the page's credentials and, if mark_ended agrees, emits the event. The phase is
 * shared with the exit handling, and its lock decides which of the two came first.
 */
#include "lib/backend_watch.hpp"

#include <chrono>

#include "fw/async.hpp"
#include "lib/main_window.hpp"
#include "sidecar/console.hpp"

namespace ov {

void BackendStatusState::mark_running() {
  auto guard = phase.lock();
  if (*guard == BackendPhase::Starting) *guard = BackendPhase::Running;
}

// Test and change share one lock, so of several callers only one can get true.
bool BackendStatusState::mark_ended() {
  auto guard = phase.lock();
  if (*guard != BackendPhase::Running) return false;
  *guard = BackendPhase::Ended;
  return true;
}

std::string_view backend_phase_name(BackendPhase phase) {
  switch (phase) {
    case BackendPhase::Starting: return "starting";
    case BackendPhase::Running: return "running";
    case BackendPhase::Stopping: return "stopping";
    case BackendPhase::Ended: return "ended";
  }
  return "starting";
}

fw::Json backend_status(BackendStatusState& status) {
  fw::Json out = fw::Json::object();
  out["state"] = std::string(backend_phase_name(status.get()));
  return out;
}

void watch_backend_until_end(const fw::process::ExitWatch& child, BackendStatusState& status, LocalCredsState& creds,
                             const std::function<void()>& report) {
  // Each wait ends at the child's end; the limit only bounds one call.
  while (!child.wait(std::chrono::hours(1))) {
  }
  // Before the page is told, so that asking again on the news gets nothing.
  creds.withdraw_from_page();
  if (status.mark_ended()) report();
}

void start_backend_watch(const fw::AppHandle& app) {
  auto& status = app.state<BackendStatusState>();
  auto& creds = app.state<LocalCredsState>();
  // Must precede the watch: a back end that ended while still Starting would not be reported.
  status.mark_running();
  auto child = app.state<SidecarState>().exit_watch();
  if (!child) return;  // taken by the exit handling already
  (void)fw::async::spawn_blocking([app, child = *child, &status, &creds] {
    watch_backend_until_end(child, status, creds, [&app] {
      console::err("[sidecar] backend ended while the app is open\n");
      if (auto window = app.get_window(kMainWindowLabel)) (void)window->emit(kBackendExitedEvent, fw::Json::object());
    });
  });
}

}  // namespace ov

#include "lib/exit_handler.hpp"

#include "lib/backend_watch.hpp"
#include "sidecar/console.hpp"
#include "sidecar/readiness.hpp"
#include "sidecar/shutdown.hpp"

namespace ov {

std::string local_token(LocalCredsState& creds) {
  auto stored = creds.get();
  return stored ? stored->token : std::string();
}

void stop_sidecar_on_exit(SidecarState& sidecar, LocalCredsState& creds, const PortHolderCheck& port_holder,
                          const std::function<bool(std::string_view token)>& request_shutdown) {
  using fw::process::PortHolder;
  // Released before the credentials are read: the two locks are never held together.
  auto child = sidecar.take();
  if (!child) return;
  if (child->exit_watch().ended()) {
    // Whatever listens on the port now is not the back end that was given the token.
    console::out("[sidecar] backend already ended, skip graceful shutdown\n");
    (void)child->kill();
    return;
  }
  auto holder = port_holder(child->pid());
  // The check went by the back end's id, which names it only while it is not collected
  // (the watch thread collects it once it ends). Still running after the check, it was
  // running all through it, so the id named nobody else there.
  if (child->exit_watch().ended()) {
    console::out("[sidecar] backend ended during the port check, skip graceful shutdown\n");
    (void)child->kill();
    return;
  }
  if (!holder) {
    console::out("[sidecar] cannot tell who holds the port, skip graceful shutdown: " + holder.error() + "\n");
  } else if (*holder == PortHolder::Nobody) {
    console::out("[sidecar] backend unreachable, skip graceful shutdown\n");
  } else if (*holder == PortHolder::Other) {
    console::out("[sidecar] the port is held by another program, skip graceful shutdown\n");
  } else {
    const std::string token = local_token(creds);
    (void)request_shutdown(token);  // confirmed or not, the kill follows
  }
  (void)child->kill();
}

void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
  if (!event.is_exit_requested()) return;
  // The back end's end from here on is expected: the page is not told of it.
  app.state<BackendStatusState>().mark_stopping();
  stop_sidecar_on_exit(
      app.state<SidecarState>(), app.state<LocalCredsState>(),
      [](std::uint32_t backend_pid) { return fw::process::loopback_port_holder(sidecar::kBackendPort, backend_pid); },
      [](std::string_view token) { return sidecar::graceful_shutdown(sidecar::kBackendPort, token); });
}

}  // namespace ov

#pragma once
// Exit handling: on the framework's exit request, ask the back end to shut down in
// order, then kill it. The exit always proceeds.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/process/port_holder.hpp"
#include "fw/result.hpp"
#include "fw/run_event.hpp"
#include "lib/state.hpp"

namespace ov {

// The run-event handler: acts on the exit request only.
void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

// The stored token, or "" when no credentials were stored.
std::string local_token(LocalCredsState& creds);

// Who holds the back end's port, judged against the back end's process.
using PortHolderCheck = std::function<fw::Result<fw::process::PortHolder>(std::uint32_t backend_pid)>;

// Takes the child out (later requests find nothing), sends the shutdown request with
// the token, then kills the child whatever the answer was. The request goes only to a
// listener of this child: a child that has already ended, or a port held by another
// program (or by nobody), gets none, so the token never reaches whoever took the port.
void stop_sidecar_on_exit(SidecarState& sidecar, LocalCredsState& creds, const PortHolderCheck& port_holder,
                          const std::function<bool(std::string_view token)>& request_shutdown);

}  // namespace ov

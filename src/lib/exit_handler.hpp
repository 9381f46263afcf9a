#pragma once
// Exit handling: on the framework's exit request, ask the back end to shut down in
// order, then kill it. The exit always proceeds.
#include <functional>
#include <string>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/run_event.hpp"
#include "lib/state.hpp"

namespace ov {

// The run-event handler: acts on the exit request only.
void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

// The stored token, or "" when no credentials were stored.
std::string local_token(LocalCredsState& creds);

// Takes the child out (later requests find nothing), sends the shutdown request with
// the token, then kills the child whatever the answer was. A child that has already
// ended gets no request: its token is never sent to whoever took its port.
void stop_sidecar_on_exit(SidecarState& sidecar, LocalCredsState& creds,
                          const std::function<bool(std::string_view token)>& request_shutdown);

}  // namespace ov

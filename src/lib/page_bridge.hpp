#pragma once
// The shell's side of the page bridge: the application's own IPC commands.
#include <optional>
#include <string>

#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "lib/state.hpp"

namespace ov {

// The IPC handler: answers `local_api_credentials` and `backend_status` (where the back
// end stands, see backend_watch.hpp); returns false for any other name
// (the framework then answers that the command was not found).
bool handle_invoke(fw::Invoke& invoke);

// null until the start-up task has released the credentials and again once the back end
// has ended, else {"token", "mediaKey"}.
fw::Json local_api_credentials(LocalCredsState& state);

// {"token": ..., "mediaKey": ...}, in that order.
fw::Json serialize_local_creds(const LocalCreds& creds);

}  // namespace ov

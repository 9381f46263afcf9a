/*
 * Answers the page's two IPC commands from managed state. Credentials are read through for_page,
 * so the release and withdrawal flags decide what the page sees.
 */
#include "lib/page_bridge.hpp"

#include "lib/backend_watch.hpp"

namespace ov {

fw::Json serialize_local_creds(const LocalCreds& creds) {
  fw::Json out = fw::Json::object();
  out["token"] = creds.token;
  out["mediaKey"] = creds.media_key;
  return out;
}

fw::Json local_api_credentials(LocalCredsState& state) {
  std::optional<LocalCreds> creds = state.for_page();
  // Resolves as JSON null, not as an error, so the page can simply ask again.
  if (!creds) return nullptr;
  return serialize_local_creds(*creds);
}

bool handle_invoke(fw::Invoke& invoke) {
  if (invoke.request.cmd == "local_api_credentials") {
    invoke.resolver.resolve(local_api_credentials(invoke.app.state<LocalCredsState>()));
    return true;
  }
  if (invoke.request.cmd == "backend_status") {
    invoke.resolver.resolve(backend_status(invoke.app.state<BackendStatusState>()));
    return true;
  }
  return false;
}

}  // namespace ov

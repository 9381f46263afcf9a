#pragma once
// Ties the back end to a kill-on-close job so that it, and everything it starts, ends
// with the shell however the shell ends. A failure is only logged: the back end then
// runs without that guarantee, and the orderly exit still stops it.
#include <cstdint>

namespace ov::sidecar {

void bind_to_kill_on_close_job(std::uint32_t pid);

}  // namespace ov::sidecar

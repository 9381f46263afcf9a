#pragma once
// Copies the back end's output into the shell's own streams under "[sidecar] ", piece
// by piece with the back end's own line ends, until the back end ends.
#include <memory>

#include "fw/process/command.hpp"
#include "relay_tail.hpp"

namespace ov::sidecar {

using SidecarEvents = fw::process::Receiver<fw::process::CommandEvent>;

// The relay loop; owns the receiver until it ends. `tail`, when given, keeps the last
// line passed on and learns when the loop has stopped.
void pump_sidecar_output(SidecarEvents events, std::shared_ptr<RelayTail> tail = nullptr);

}  // namespace ov::sidecar

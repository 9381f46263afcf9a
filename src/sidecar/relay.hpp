#pragma once
// Copies the back end's output into the shell's own streams under "[sidecar] ", piece
// by piece with the back end's own line ends, until the back end ends.
#include "fw/process/command.hpp"

namespace ov::sidecar {

using SidecarEvents = fw::process::Receiver<fw::process::CommandEvent>;

// The relay loop; owns the receiver until it ends.
void pump_sidecar_output(SidecarEvents events);

}  // namespace ov::sidecar

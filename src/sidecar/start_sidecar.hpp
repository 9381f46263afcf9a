#pragma once
// The back-end launch as the start-up sequence calls it, with the application's
// folders, version, runtime and job.
#include "fw/app_handle.hpp"
#include "fw/result.hpp"
#include "launch.hpp"
#include "relay.hpp"

namespace ov::sidecar {

fw::Result<SidecarLaunch> start_sidecar(const fw::AppHandle& app);

// Starts pump_sidecar_output as a detached task on the asynchronous runtime.
void spawn_sidecar_output_pump(SidecarEvents events, std::shared_ptr<RelayTail> tail);

}  // namespace ov::sidecar

namespace ov::sidecar {

// The migration with the application's per-user data folder (the job the start-up
// sequence runs on the blocking pool).
void migrate_legacy_data(const fw::AppHandle& app);

}  // namespace ov::sidecar

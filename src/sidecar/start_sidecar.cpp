/*
 * Fills a LaunchSetup with the application's folders, version and callbacks and hands it to
 * launch_sidecar, which does the actual launch. An install or data folder that cannot be resolved
 * ends the start before that call.
 */
#include "start_sidecar.hpp"

#include "app_paths.hpp"
#include "fw/async.hpp"
#include "fw/config.hpp"
#include "kill_on_close.hpp"
#include "migrate.hpp"
#include "plain_path.hpp"

namespace ov::sidecar {

namespace fs = std::filesystem;

void spawn_sidecar_output_pump(SidecarEvents events, std::shared_ptr<RelayTail> tail) {
  (void)fw::async::spawn([events = std::move(events), tail = std::move(tail)]() mutable {
    // The lambda is mutable so that its captures can be moved on to the pump; they are const
    // otherwise.
    pump_sidecar_output(std::move(events), std::move(tail));
  });
}

fw::Result<SidecarLaunch> start_sidecar(const fw::AppHandle& app) {
  auto install_dir = app.resource_dir();
  if (!install_dir) return fw::err(install_dir.error());
  auto data_root = app_data_dir(app.config().identifier);
  if (!data_root) return fw::err(data_root.error());

  LaunchSetup setup;
  setup.install_dir = fs::path(plain_path_form(install_dir->string()));
  setup.data_root = fs::path(plain_path_form(data_root->string()));
  setup.version = app.config().version;
  setup.make_command = [] { return fw::process::Command::sidecar("ovserver"); };
  setup.start_relay = spawn_sidecar_output_pump;
  setup.bind_job = bind_to_kill_on_close_job;
  return launch_sidecar(setup);
}

}  // namespace ov::sidecar

namespace ov::sidecar {

void migrate_legacy_data(const fw::AppHandle& app) {
  // The folder result goes on unopened, error included: the two-argument overload deals with a
  // failed lookup and logs nothing for it.
  migrate_legacy_data(app_data_dir(app.config().identifier), legacy_appdata_dir());
}

}  // namespace ov::sidecar

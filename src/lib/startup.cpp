#include "lib/startup.hpp"

#include <exception>
#include <string>

#include "sidecar/console.hpp"
#include "fw/async.hpp"
#include "fw/dialog.hpp"
#include "lib/backend_watch.hpp"
#include "lib/main_window.hpp"
#include "sidecar/readiness.hpp"
#include "sidecar/start_sidecar.hpp"

namespace ov {

void run_startup_steps(const StartupSteps& steps) {
  steps.migrate();

  auto install_dir = steps.install_dir();
  if (!install_dir) {
    steps.fatal("无法定位应用安装目录，请重启应用；如反复出现请重新安装。（" + install_dir.error() + "）");
    return;
  }
  // The protection check of the back end's installed files would run here on
  // *install_dir; this build defines none.

  auto launch = steps.start_sidecar();
  if (!launch) {
    steps.fatal("本地后端服务启动失败：" + launch.error());
    return;
  }
  // Child first, then credentials, both before the wait: the page may fetch them
  // while the window is still hidden.
  const fw::process::ExitWatch child = launch->child.exit_watch();
  steps.store_child(std::move(launch->child));
  steps.store_creds(LocalCreds{launch->token, launch->media_key});

  if (!steps.wait_ready(std::move(launch->challenge), child)) {
    steps.fatal("本地后端服务未在限定时间内就绪，请重启应用；如反复出现请联系技术支持。");
    return;
  }
  steps.show_window();
}

void show_fatal_and_exit(const fw::AppHandle& app, std::string_view message) {
  // The start has failed: the process ends with 1 on every road from here on, also
  // when the session asks it to end while the dialog is up.
  app.set_exit_code(1);
  console::err("[fatal] " + std::string(message) + "\n");
  (void)fw::dialog::blocking_message(app, kFatalTitle, std::string(message));
  app.exit(1);
}

void run_startup_sequence(fw::AppHandle app, fw::Window window) {
  StartupSteps steps;
  steps.migrate = [&app] {
    auto job = fw::async::spawn_blocking([app] { sidecar::migrate_legacy_data(app); });
    try {
      job.get();
    } catch (...) {
      // The migration never stops the start, not even when its job failed.
    }
  };
  steps.install_dir = [&app] { return app.resource_dir(); };
  steps.start_sidecar = [&app] { return sidecar::start_sidecar(app); };
  steps.store_child = [&app](fw::process::Child child) { app.state<SidecarState>().store(std::move(child)); };
  steps.store_creds = [&app](LocalCreds creds) { app.state<LocalCredsState>().store(std::move(creds)); };
  steps.wait_ready = [](std::string challenge, fw::process::ExitWatch child) {
    auto job = fw::async::spawn_blocking([challenge = std::move(challenge), child] {
      return sidecar::wait_backend_ready_blocking(challenge, [child](std::chrono::milliseconds wait) {
        return child.wait(wait);
      });
    });
    try {
      return job.get();
    } catch (const fw::Fault&) {
      throw;
    } catch (...) {
      return false;  // a failed job counts as "not ready"
    }
  };
  steps.show_window = [&app, &window] {
    (void)window.show();
    start_backend_watch(app);
  };
  steps.fatal = [&app](std::string_view message) { show_fatal_and_exit(app, message); };
  run_startup_steps(steps);
}

void spawn_startup_task(fw::AppHandle app) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;  // the setup hook has just built it
  (void)fw::async::spawn([app, window = *window] { run_startup_sequence(app, window); });
}

}  // namespace ov

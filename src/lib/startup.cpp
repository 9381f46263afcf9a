#include "lib/startup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>

#include "fw/async.hpp"
#include "fw/dialog.hpp"
#include "fw/fault.hpp"
#include "lib/backend_watch.hpp"
#include "lib/main_window.hpp"
#include "lib/start_failure.hpp"
#include "sidecar/console.hpp"
#include "sidecar/start_sidecar.hpp"

namespace ov {

namespace {

using fw::process::PortHolder;
using sidecar::kBackendPort;
using sidecar::Readiness;

// Told to the page when its credentials are there to be asked for.
constexpr const char* kCredentialsReleasedEvent = "local-credentials-released";

// After the back end ended, how long its last output may still take to be relayed.
constexpr std::chrono::milliseconds kLastOutputWait{2'000};

std::atomic<bool> g_start_failed{false};

std::string cause_of(Readiness outcome, const fw::process::ExitWatch& child, sidecar::RelayTail& output) {
  switch (outcome) {
    case Readiness::Ended:
      return backend_ended_cause(child.exit_code(), child.exit_signal(), output.last_line(kLastOutputWait));
    case Readiness::HandshakeRejected:
      return handshake_refused_cause();
    case Readiness::NoAnswer:
    case Readiness::Ready:
      break;
  }
  const auto deadline = std::chrono::duration_cast<std::chrono::seconds>(sidecar::ReadinessTiming{}.deadline);
  return no_answer_cause(static_cast<int>(deadline.count()));
}

}  // namespace

void run_startup_steps(const StartupSteps& steps) {
  steps.migrate();

  auto install_dir = steps.install_dir();
  if (!install_dir) {
    steps.fatal("无法定位应用安装目录，请重启应用；如反复出现请重新安装。（" + install_dir.error() + "）");
    return;
  }
  // The protection check of the back end's installed files would run here on
  // *install_dir; this build defines none.

  // A program already on the port would answer in our back end's place. (Unreadable
  // tables settle nothing here; the check after readiness decides.)
  if (auto taken = steps.port_taken(); taken && *taken) {
    steps.fatal(not_ready_message(port_in_use_cause(kBackendPort)));
    return;
  }

  auto launch = steps.start_sidecar();
  if (!launch) {
    steps.fatal("本地后端服务启动失败：" + launch.error());
    return;
  }
  // Child first, then credentials, both before the wait: the exit handler needs them
  // from now on. The page is not given them yet.
  const fw::process::ExitWatch child = launch->child.exit_watch();
  const std::uint32_t backend_pid = launch->child.pid();
  steps.store_child(std::move(launch->child));
  steps.store_creds(LocalCreds{launch->token, launch->media_key});

  const Readiness outcome = steps.wait_ready(std::move(launch->challenge), child);
  if (outcome != Readiness::Ready) {
    steps.fatal(not_ready_message(cause_of(outcome, child, *launch->output)));
    return;
  }
  // Whatever answered could be a program that took the port as our back end started:
  // the page's credentials go only to a listener of the back end we launched.
  auto holder = steps.port_holder(backend_pid);
  if (!holder) {
    steps.fatal(not_ready_message(unverified_listener_cause(kBackendPort, holder.error())));
    return;
  }
  if (*holder != PortHolder::Job) {
    steps.fatal(not_ready_message(foreign_listener_cause(kBackendPort)));
    return;
  }
  steps.release_creds();
  steps.show_window();
}

void show_fatal_and_exit(const fw::AppHandle& app, std::string_view message) {
  if (g_start_failed.exchange(true)) return;
  // The start has failed: the process ends with 1 on every road from here on, also
  // when the session asks it to end while the dialog is up.
  app.set_exit_code(1);
  std::string line(message);
  std::replace(line.begin(), line.end(), '\n', ' ');  // one diagnostic line
  console::err("[fatal] " + line + "\n");
  (void)fw::dialog::blocking_message(app, kFatalTitle, std::string(message));
  app.exit(1);
}

bool start_has_failed() { return g_start_failed.load(); }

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
  steps.port_taken = [] { return fw::process::loopback_port_taken(kBackendPort); };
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
      return Readiness::NoAnswer;  // a failed job counts as "not ready"
    }
  };
  steps.port_holder = [](std::uint32_t backend_pid) {
    return fw::process::loopback_port_holder(kBackendPort, backend_pid);
  };
  steps.release_creds = [&app, &window] {
    app.state<LocalCredsState>().release_to_page();
    // A page waiting for them asks at once instead of at its next try.
    (void)window.emit(kCredentialsReleasedEvent, nullptr);
  };
  steps.show_window = [&app, &window] {
    // A start that failed elsewhere meanwhile (the web engine) keeps the window hidden.
    if (start_has_failed()) return;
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

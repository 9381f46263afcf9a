/*
 * Assembles the application and runs it: make_builder registers plugins, state and hooks,
 * make_context gathers configuration, package data and assets, and run_app joins the two and
 * enters the event loop. A failed build and a caught fault both end in a report and exit code 101.
 */
#include "lib/run_app.hpp"

#include <cstdio>

#include "fw/acl/gate.hpp"
#include "fw/dialog.hpp"
#include "fw/opener.hpp"
#include "fw/process/facility.hpp"
#include "fw/process_control.hpp"
#include "fw/single_instance.hpp"
#include "fw/updater/plugin.hpp"
#include "lib/backend_watch.hpp"
#include "lib/exit_handler.hpp"
#include "lib/main_window.hpp"
#include "lib/page_assets.hpp"
#include "lib/page_bridge.hpp"
#include "lib/state.hpp"
#include "ov/config.hpp"

namespace ov {

fw::Builder make_builder(std::vector<std::string> args) {
  fw::Builder builder;
  builder.args(std::move(args));
  // The three managed states must stay registered: handle_invoke and the start-up task look them
  // up by type.
  builder.plugin(std::make_shared<fw::SingleInstance>(&focus_existing_window))  // 2: first set up
      .plugin(std::make_shared<fw::process::ProcessFacility>())                 // 3
      .plugin(std::make_shared<fw::Opener>())                                   // 4
      .plugin(std::make_shared<fw::Dialog>())                                   // 5
      // 6: the updater facility (settings from the configuration record).
      .plugin(std::make_shared<fw::updater::UpdaterPlugin>())
      .plugin(std::make_shared<fw::updater::ResourcesPlugin>())  // releases the updater's handles
      .plugin(std::make_shared<fw::ProcessControl>())                           // 7
      .invoke_handler(&handle_invoke)                                           // 8
      .manage<SidecarState>()                                                   // 9
      .manage<LocalCredsState>()                                                // 10
      .manage<BackendStatusState>()  // whether the back end still runs, for the page
      .setup(&setup_main_window)                                                // 11
      .command_gate(fw::acl::built_in_gate());  // the page's resolved permission set
  return builder;
}

fw::Result<fw::Context> make_context() {
  auto config = config::record();
  if (!config) return fw::err(config.error());
  auto package = config::package_info();
  if (!package) return fw::err(package.error());
  fw::Context context;
  context.config = std::move(*config);
  context.package = std::move(*package);
  context.assets = page_assets();
  // An icon that cannot be loaded arrives as an empty span, so it never makes the context fail.
  context.default_window_icon = window_icon_png();
  return context;
}

void run_app(int argc, char** argv) {
  // Drops the program name: argc 3 gives two arguments. With argc 0 both ends equal argv, so the
  // range is empty instead of reversed.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    fw::Builder builder = make_builder(std::move(args));  // 1-11
    fw::Context context = fw::generate_context(&make_context);  // 12
    auto app = builder.build(std::move(context));          // 13
    if (!app) {
      fw::report_fault("error while building the application: " + app.error());
      // _Exit runs no destructors or atexit handlers and need not flush streams, hence the flush
      // by hand.
      std::fflush(stderr);
      std::_Exit(101);
    }
    // Must not return, since run_app is declared [[noreturn]].
    app->run(&on_run_event);  // 14
  } catch (const fw::Fault& f) {
    fw::report_fault(f.what());
    std::fflush(stderr);
    std::_Exit(101);
  }
}

}  // namespace ov

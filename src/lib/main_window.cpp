/*
 * Sets up the main window, which starts hidden, and brings it to the front on request. The builder
 * connects it to the app through handlers for window activity, web engine failure and navigation,
 * each made with the app handle. setup_main_window builds the window first and then starts the
 * start-up task.
 */
#include "lib/main_window.hpp"

#include "fw/async.hpp"
#include "fw/config.hpp"
#include "fw/opener.hpp"
#include "lib/navigation.hpp"
#include "lib/start_failure.hpp"
#include "lib/startup.hpp"
#include "lib/window_activity.hpp"

namespace ov {

fw::WindowBuilder main_window_builder(const fw::AppHandle& app) {
  const fw::Color background{10, 10, 10, 255};  // #0A0A0A until the page paints
  fw::WindowBuilder builder(app, kMainWindowLabel, fw::WebviewUrl::app("index.html"));
  builder.title(app.config().product_name)
      .inner_size(1440, 900)
      .min_inner_size(1280, 800)
      .resizable(true)
      .center()
      .visible(false)
      .background_color(background)
      .on_state_change(window_activity_reporter(app))
      .on_page_failed([app](const fw::PageFailure& failure) {
        // The toolkit is there, so the user is told; the dialog blocks a worker, not
        // the loop that shows it.
        (void)fw::async::spawn([app, text = web_engine_failure_message(failure)] { show_fatal_and_exit(app, text); });
      })
      .on_navigation([app](const fw::Url& url) {
        // The guard gives the verdict on the navigation; the callback lets it pass a target to the
        // opener instead.
        return navigation_guard(url, [app](const std::string& target) {
          (void)fw::opener::open_url(app, target);  // result ignored
        });
      });
  return builder;
}

fw::Result<void> setup_main_window(const fw::AppHandle& app) {
  auto window = main_window_builder(app).build();
  // Without a window the start-up task is not started, and the caller gets the reason.
  if (!window) return fw::err(window.error());
  spawn_startup_task(app);
  return {};
}

// Restores the window before focusing it, as it may be minimized; does nothing when there is no
// window.
void focus_existing_window(const fw::AppHandle& app, const std::vector<std::string>&, const std::string&) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  (void)window->unminimize();
  (void)window->set_focus();
}

}  // namespace ov

/*
 * Shows message boxes through the platform layer, either without waiting or blocking until the box
 * is closed. setup() stores the app handle that both ways depend on. show() hands the box to the
 * main thread, while blocking_show() chooses how to wait by the calling thread, since waiting on a
 * future on the main thread would stop the loop.
 */
#include "fw/dialog.hpp"

#include <future>

#include "fw/detail/core.hpp"

namespace fw {

Dialog::Dialog() : Plugin("dialog") {}

Result<void> Dialog::setup(const AppHandle& app, const Json&) {
  app_ = app;
  return {};
}

void Dialog::show(const std::string& title, const std::string& text, std::function<void()> on_closed) const {
  auto core = app_.core();
  platform::MessageSpec spec{title, text};
  app_.run_on_main([core, spec, on_closed = std::move(on_closed)] {
    // Calling an empty std::function would throw, so a missing callback becomes one that does
    // nothing.
    core->platform->show_message(spec, on_closed ? on_closed : [] {});
  });
}

Result<void> Dialog::blocking_show(const std::string& title, const std::string& text) const {
  if (!app_) return err("the message-dialog facility is not set up");
  auto core = app_.core();
  if (core->loop.load() == detail::LoopState::Ended) return err("the event loop has ended");
  auto closed = std::make_shared<std::promise<void>>();
  auto done = closed->get_future();
  platform::MessageSpec spec{title, text};
  if (app_.on_main_thread()) {
    // The platform keeps the loop turning while the box is up.
    bool finished = false;
    // The callback writes to this stack frame, so the nested loop has to run until the flag is
    // set.
    core->platform->show_message(spec, [&finished] { finished = true; });
    core->platform->run_nested_until([&finished] { return finished; });
    return {};
  }
  core->platform->post([core, spec, closed] {
    core->platform->show_message(spec, [closed] { closed->set_value(); });
  });
  done.wait();
  return {};
}

namespace dialog {
Result<void> blocking_message(const AppHandle& app, const std::string& title, const std::string& text) {
  auto facility = app.plugin<Dialog>();
  if (!facility) return err("the message-dialog facility is not registered");
  return facility->blocking_show(title, text);
}
}  // namespace dialog

}  // namespace fw

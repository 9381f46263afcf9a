/*
 * Carries window calls to the main thread and creates windows together with the hooks the platform
 * calls back. The Window methods copy what they need into a closure and give it to on_main, which
 * runs it in place or posts it and blocks until it has answered. core->windows, guarded by
 * windows_mu, records the open windows by label: build adds an entry, while close and the
 * on_closed hook remove it. The removal that empties the map begins the application's exit.
 */
#include "fw/window.hpp"

#include <future>

#include "fw/detail/core.hpp"

namespace fw {
namespace {

// Runs `fn` on the main thread and returns its result; the caller waits when it is
// on another thread.
template <typename R>
R on_main(const AppHandle& app, std::function<R()> fn) {
  // On the main thread the call must run in place: posting it and then waiting would block the
  // very loop that has to run it.
  if (!app || app.on_main_thread()) return fn();
  // R has to be a Result type, since this path answers with err() instead of waiting on a loop
  // that has ended.
  if (app.core()->loop.load() == detail::LoopState::Ended) return err("the event loop has ended");
  // A promise cannot be copied; held through a shared_ptr, it lets the closure that carries it be
  // copied.
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  app.run_on_main([promise, fn = std::move(fn)] { promise->set_value(fn()); });
  return future.get();
}

}  // namespace

Result<void> Window::show() const {
  auto impl = impl_;
  return on_main<Result<void>>(app_, [impl] { return impl->show(); });
}
Result<void> Window::hide() const {
  auto impl = impl_;
  return on_main<Result<void>>(app_, [impl] { return impl->hide(); });
}
Result<void> Window::unminimize() const {
  auto impl = impl_;
  return on_main<Result<void>>(app_, [impl] { return impl->unminimize(); });
}
Result<void> Window::set_focus() const {
  auto impl = impl_;
  return on_main<Result<void>>(app_, [impl] { return impl->set_focus(); });
}
Result<bool> Window::is_visible() const {
  auto impl = impl_;
  return on_main<Result<bool>>(app_, [impl] { return Result<bool>(impl->is_visible()); });
}
Result<bool> Window::is_minimized() const {
  auto impl = impl_;
  return on_main<Result<bool>>(app_, [impl] { return Result<bool>(impl->is_minimized()); });
}
// The label leaves the map before the window closes, so an on_closed call that follows finds
// nothing to erase and returns, and the exit is begun once.
Result<void> Window::close() const {
  auto impl = impl_;
  auto core = app_.core();
  std::string label = label_;
  return on_main<Result<void>>(app_, [impl, core, label]() -> Result<void> {
    bool last = false;
    {
      // The lock ends with this block because closing may lead to on_closed, which takes the same
      // non-recursive mutex.
      std::lock_guard<std::mutex> lock(core->windows_mu);
      core->windows.erase(label);
      last = core->windows.empty();
    }
    impl->close();
    if (last) core->begin_exit(0);
    return {};
  });
}

// The script is built on the calling thread and only evaluated on the main one. Success means it
// was handed to the web view, not that a listener in the page handled it.
Result<void> Window::emit(const std::string& event, const Json& payload) const {
  auto impl = impl_;
  std::string script = detail::emit_script(event, payload);
  return on_main<Result<void>>(app_, [impl, script]() -> Result<void> {
    impl->evaluate_script(script);
    return {};
  });
}

// The setters only fill spec_; no window exists until build, which works on a copy of it.
WindowBuilder::WindowBuilder(AppHandle app, std::string label, WebviewUrl url) : app_(std::move(app)) {
  spec_.label = std::move(label);
  spec_.url = std::move(url);
}

WindowBuilder& WindowBuilder::title(std::string title) {
  spec_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(int width, int height) {
  spec_.width = width;
  spec_.height = height;
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(int width, int height) {
  spec_.min_width = width;
  spec_.min_height = height;
  return *this;
}
WindowBuilder& WindowBuilder::resizable(bool on) {
  spec_.resizable = on;
  return *this;
}
WindowBuilder& WindowBuilder::center() {
  spec_.center = true;
  return *this;
}
WindowBuilder& WindowBuilder::visible(bool on) {
  spec_.visible = on;
  return *this;
}
WindowBuilder& WindowBuilder::background_color(Color color) {
  spec_.background = color;
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
  spec_.on_navigation = std::move(handler);
  return *this;
}
WindowBuilder& WindowBuilder::on_state_change(WindowStateHandler handler) {
  spec_.on_state_change = std::move(handler);
  return *this;
}

WindowBuilder& WindowBuilder::on_page_failed(PageFailureHandler handler) {
  spec_.on_page_failed = std::move(handler);
  return *this;
}

// Runs wholly on the main thread, waiting if called from another. A label already in use or a
// failed creation gives an error and leaves the map unchanged.
Result<Window> WindowBuilder::build() {
  auto core = app_.core();
  if (!core) return err("no application");
  WindowSpec spec = spec_;
  AppHandle app = app_;
  return on_main<Result<Window>>(app_, [core, spec, app]() -> Result<Window> {
    {
      std::lock_guard<std::mutex> lock(core->windows_mu);
      if (core->windows.count(spec.label)) {
        return err("a window with label `" + spec.label + "` already exists");
      }
    }
    // The hooks go to the window, and the core's map holds the window; a strong pointer in them
    // could close a ring that keeps the core alive.
    std::weak_ptr<detail::AppCore> weak = core;
    const std::string label = spec.label;
    // Made anew for each window and given both to its bridge script and to the dispatcher of its
    // messages, so the two must stay the same value.
    const std::string key = detail::random_key();
    platform::WebviewHooks hooks;
    hooks.init_script = detail::bridge_script(key);
    for (const auto& plugin : core->plugins) hooks.init_script += plugin->init_script();
    hooks.on_message = [weak, label, key](const std::string& raw, const std::string& document_url,
                                          bool main_frame, PageScriptSink page) {
      if (auto c = weak.lock()) {
        detail::dispatch_page_message(*c, label, key, raw, document_url, main_frame, std::move(page));
      }
    };
    NavigationHandler guard = spec.on_navigation;
    // Without a handler every target is allowed, unparsed. With one, a std::exception it throws is
    // reported and counts as a refusal.
    hooks.on_navigation = [guard](const std::string& target) {
      if (!guard) return true;
      auto url = Url::parse(target);
      if (!url) return false;  // nothing unreadable is loaded
      try {
        return guard(*url);
      } catch (const std::exception& e) {
        report_fault(e.what());
        return false;
      }
    };
    // The hook stays unset when there is no handler. Exceptions are caught here so that they do
    // not travel into the platform code that calls it.
    if (WindowStateHandler on_state = spec.on_state_change) {
      hooks.on_state_change = [on_state](const WindowState& state) {
        try {
          on_state(state);
        } catch (const std::exception& e) {
          report_fault(e.what());
        }
      };
    }
    if (PageFailureHandler on_failed = spec.on_page_failed) {
      hooks.on_view_failed = [on_failed](const PageFailure& failure) {
        try {
          on_failed(failure);
        } catch (const std::exception& e) {
          report_fault(e.what());
        }
      };
    }
    hooks.on_closed = [weak, label] {
      auto c = weak.lock();
      if (!c) return;
      bool last = false;
      {
        std::lock_guard<std::mutex> lock(c->windows_mu);
        // Zero means close() has already removed the entry and seen to the exit.
        if (c->windows.erase(label) == 0) return;
        last = c->windows.empty();
      }
      if (last) c->begin_exit(0);
    };
    auto impl = core->platform->create_window(spec, std::move(hooks));
    if (!impl) return err(impl.error());
    {
      // Recorded only after creation succeeded, so a failed attempt leaves the label free for
      // another.
      std::lock_guard<std::mutex> lock(core->windows_mu);
      core->windows[label] = *impl;
    }
    return Window(app, *impl, label);
  });
}

}  // namespace fw

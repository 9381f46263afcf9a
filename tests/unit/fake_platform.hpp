/*
 * Runs an application without a display and keeps what it asked for in public fields that tests
 * read. Functions posted from any thread wait in one queue under a mutex, and the main or nested
 * loop takes them out one by one and runs them with the mutex released. Windows are made by the
 * platform and kept in creation order. init has to be called on the thread that will run the loop,
 * because the main-thread check compares against it.
 */
#pragma once
// A scripted platform: a plain queue for the event loop, windows that record what was
// asked of them, and recorders for the opener and message boxes.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "fw/builder.hpp"
#include "fw/platform.hpp"

namespace fwtest {

// Each operation changes its flag at once and adds its name to ops, so a test can check both the
// state and the order of requests.
class FakeWindow final : public fw::platform::WindowImpl {
 public:
  explicit FakeWindow(fw::WindowSpec spec, fw::platform::WebviewHooks hooks)
      : spec(std::move(spec)), hooks(std::move(hooks)) {}
  fw::Result<void> show() override { visible = true; ops.push_back("show"); return {}; }
  fw::Result<void> hide() override { visible = false; ops.push_back("hide"); return {}; }
  fw::Result<void> unminimize() override { minimized = false; ops.push_back("unminimize"); return {}; }
  fw::Result<void> set_focus() override { ops.push_back("set_focus"); return {}; }
  bool is_visible() override { return visible; }
  bool is_minimized() override { return minimized; }
  // Sets the flag without calling on_closed; a closing is reported back only through user_close.
  void close() override { closed = true; }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }

  // The user closes the window.
  void user_close() {
    // Set before the hook runs, so the hook already finds the window closed.
    closed = true;
    if (hooks.on_closed) hooks.on_closed();
  }

  fw::WindowSpec spec;
  fw::platform::WebviewHooks hooks;
  std::vector<std::string> ops;
  std::vector<std::string> scripts;  // run in the page, in order
  bool visible = false, minimized = false, closed = false;
};

class FakePlatform final : public fw::platform::Platform {
 public:
  fw::Result<void> init(const fw::platform::InitOptions&) override {
    main_ = std::this_thread::get_id();
    return {};
  }
  void run_loop() override {
    std::unique_lock<std::mutex> lock(mu_);
    // quit_ is looked at only when the queue has been emptied, so functions already waiting still
    // run after a quit.
    while (!quit_) {
      cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      while (!queue_.empty()) {
        auto fn = std::move(queue_.front());
        queue_.pop_front();
        // The function may itself post or quit, and both take this mutex; holding it here would
        // block the thread on itself.
        lock.unlock();
        fn();
        lock.lock();
      }
    }
  }
  void quit_loop() override {
    std::lock_guard<std::mutex> lock(mu_);
    // Never set back, so one platform serves one run of the loop.
    quit_ = true;
    cv_.notify_all();
  }
  void post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(fn));
    cv_.notify_all();
  }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void on_terminate_request(std::function<void()> fn) override { terminate = std::move(fn); }
  void flush_display() override { ++flushes; }
  void set_default_window_icon(std::span<const std::uint8_t> png) override { icon_bytes = png.size(); }
  fw::Result<std::shared_ptr<fw::platform::WindowImpl>> create_window(const fw::WindowSpec& spec,
                                                                      fw::platform::WebviewHooks hooks) override {
    // Fails before anything is stored, so windows lists only those really created.
    if (fail_windows) return fw::err("no display for windows");
    auto w = std::make_shared<FakeWindow>(spec, std::move(hooks));
    // The list keeps its own share, so a test can still inspect a window after the application has
    // let go of it.
    windows.push_back(w);
    return std::shared_ptr<fw::platform::WindowImpl>(w);
  }
  fw::Result<void> open_url(const std::string& url) override {
    opened.push_back(url);
    return {};
  }
  void show_message(const fw::platform::MessageSpec& spec, std::function<void()> on_closed) override {
    messages.push_back(spec.title + "|" + spec.text);
    // The user reads it and clicks OK on a later turn of the loop.
    post(std::move(on_closed));
  }
  // Runs queued functions on the calling thread until done() holds. The condition is tested with
  // the mutex held, so it must not post, and it is tested again only after a function has run, so
  // whatever fulfils it has to come with a posted one.
  void run_nested_until(std::function<bool()> done) override {
    std::unique_lock<std::mutex> lock(mu_);
    while (!done()) {
      cv_.wait(lock, [&] { return !queue_.empty(); });
      auto fn = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
    }
  }

  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::vector<std::string> opened;
  std::vector<std::string> messages;
  std::function<void()> terminate;
  int flushes = 0;
  std::size_t icon_bytes = 0;
  bool fail_windows = false;

 private:
  std::thread::id main_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

// A context good enough to build an application in tests.
inline fw::Context test_context() {
  fw::Context ctx;
  // Taken without a check below, as this literal has the three fields the reader requires; the
  // package repeats its name and version so that both agree.
  auto config = fw::Config::parse(R"({"productName":"Orvane","version":"1.0.14","identifier":"test.ovfw"})");
  ctx.config = *config;
  ctx.package.name = "Orvane";
  ctx.package.version = *fw::SemVer::parse("1.0.14");
  return ctx;
}

}  // namespace fwtest

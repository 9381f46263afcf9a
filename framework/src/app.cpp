#include "fw/app.hpp"

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "fw/detail/core.hpp"
#include "fw/async.hpp"
#include "fw/sys/children.hpp"
#include "fw/sys/process.hpp"
#include "fw/window.hpp"

namespace fw {
namespace detail {

std::string type_display_name(std::type_index type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  return out;
}

void exit_process(int code) { sys::exit_now(code); }

namespace {

[[noreturn]] void restart_process(const std::vector<std::string>& args) {
  // An update may have installed over the program since the start: start what is there now.
  auto self = sys::executable_path();
  if (!self) {
    std::fprintf(stderr, "restart failed: %s\n", self.error().c_str());
    exit_process(1);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Children outlive the replacement, where nothing would ever collect them: end them
  // now (the web engine's helpers, whatever the application left running).
  for (const auto& note : sys::end_children(std::chrono::seconds(3))) std::fprintf(stderr, "restart: %s\n", note.c_str());
  std::fflush(stderr);
  // The image is replaced in place, with nothing of this process kept open, so the new
  // instance starts with a free single-instance lock.
  auto replaced = sys::replace_process(*self, args);
  std::fprintf(stderr, "restart failed: %s\n", replaced.error().c_str());
  exit_process(1);
}

}  // namespace

void AppCore::emit(const RunEvent& event) {
  AppHandle app = handle();
  for (const auto& plugin : plugins) {
    try {
      plugin->on_run_event(app, event);
    } catch (const std::exception& e) {
      report_fault(e.what());
    }
  }
  if (!run_handler) return;
  try {
    run_handler(app, event);
  } catch (const std::exception& e) {
    report_fault(e.what());
  }
}

void AppCore::begin_exit(int code) {
  if (exit_started) return;
  exit_started = true;
  exit_code = code;
  std::map<std::string, std::shared_ptr<platform::WindowImpl>, std::less<>> closing;
  {
    std::lock_guard<std::mutex> lock(windows_mu);
    closing.swap(windows);
  }
  // The windows go away before the handlers run: those may hold the loop for a while
  // (stopping a back end in order), and a window that can no longer paint must not
  // stand on the screen meanwhile.
  for (auto& [label, window] : closing) (void)window->hide();
  platform->flush_display();
  emit(RunEvent{RunEvent::Kind::ExitRequested, final_exit_code()});
  for (auto& [label, window] : closing) window->close();
  platform->quit_loop();
}

}  // namespace detail

void* AppHandle::state_ptr(std::type_index type) const {
  if (!core_) return nullptr;
  std::lock_guard<std::mutex> lock(core_->states_mu);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!core_) return std::nullopt;
  std::lock_guard<std::mutex> lock(core_->windows_mu);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end()) return std::nullopt;
  return Window(*this, it->second, std::string(label));
}

void AppHandle::exit(int code) const {
  if (!core_) detail::exit_process(code);
  if (core_->loop.load() == detail::LoopState::Ended) {
    // Nobody is left to handle the request.
    const int fixed = core_->fixed_exit_code.load();
    detail::exit_process(fixed != detail::AppCore::kNoFixedExitCode ? fixed : code);
  }
  auto core = core_;
  core->platform->post([core, code] { core->begin_exit(code); });
}

void AppHandle::restart() const { exit(kRestartExitCode); }

void AppHandle::set_exit_code(int code) const {
  if (core_) core_->fixed_exit_code.store(code);
}

void AppHandle::run_on_main(std::function<void()> fn) const {
  if (core_) core_->platform->post(std::move(fn));
}

bool AppHandle::on_main_thread() const { return core_ && core_->platform->on_main_thread(); }

void AppHandle::cleanup_before_exit() const {
  if (!core_) return;
  auto core = core_;
  auto release = [core] {
    std::map<std::string, std::shared_ptr<platform::WindowImpl>, std::less<>> closing;
    {
      std::lock_guard<std::mutex> lock(core->windows_mu);
      closing.swap(core->windows);
    }
    for (auto& [label, window] : closing) window->close();
  };
  if (on_main_thread() || core->loop.load() != detail::LoopState::Running) {
    release();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  core->platform->post([release, done] {
    release();
    done->set_value();
  });
  finished.wait();
}

const Config& AppHandle::config() const { return core_->context.config; }
const PackageInfo& AppHandle::package_info() const { return core_->context.package; }
const std::vector<std::string>& AppHandle::args() const { return core_->args; }
const std::vector<std::shared_ptr<Plugin>>& AppHandle::plugins() const { return core_->plugins; }

Result<std::filesystem::path> AppHandle::resource_dir() const {
  auto exe = sys::executable_path();
  if (!exe) return err("cannot resolve the executable's path: " + exe.error());
  return exe->parent_path();
}

int App::run_return(RunEventHandler on_run_event) {
  auto core = core_;
  core->run_handler = std::move(on_run_event);
  core->platform->post([core] {
    if (core->setup) {
      Result<void> setup_result = err("setup hook did not run");
      try {
        setup_result = core->setup(core->handle());
      } catch (const std::exception& e) {
        setup_result = err(e.what());
      }
      if (!setup_result) {
        report_fault("error while running the setup hook: " + setup_result.error());
        core->exit_code = 101;
        core->exit_started = true;
        core->platform->quit_loop();
        return;
      }
    }
    core->emit(RunEvent{RunEvent::Kind::Ready, 0});
  });
  // The setup hook's first jobs find their threads waiting: starting one while the main
  // thread loads the web engine would wait for that load.
  async::prestart();
  core->loop.store(detail::LoopState::Running);
  core->platform->run_loop();
  core->loop.store(detail::LoopState::Ended);
  core->exit_code = core->final_exit_code();
  core->emit(RunEvent{RunEvent::Kind::Exit, core->exit_code});
  return core->exit_code;
}

void App::run(RunEventHandler on_run_event) {
  int code = run_return(std::move(on_run_event));
  if (code == kRestartExitCode) detail::restart_process(core_->args);
  detail::exit_process(code);
}

}  // namespace fw

#pragma once
// The application's shared core behind every AppHandle.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "fw/app.hpp"
#include "fw/builder.hpp"
#include "fw/ipc.hpp"
#include "fw/platform.hpp"
#include "fw/plugin.hpp"

namespace fw::detail {

enum class LoopState { NotStarted, Running, Ended };

struct AppCore : std::enable_shared_from_this<AppCore> {
  Context context;
  std::shared_ptr<platform::Platform> platform;
  std::vector<std::shared_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  std::shared_ptr<const CommandGate> gate = std::make_shared<DenyAllGate>();
  SetupHook setup;
  std::vector<std::string> args;

  std::mutex states_mu;
  std::map<std::type_index, std::shared_ptr<void>> states;

  std::mutex windows_mu;
  std::map<std::string, std::shared_ptr<platform::WindowImpl>, std::less<>> windows;

  std::atomic<LoopState> loop{LoopState::NotStarted};
  // Main thread only.
  bool exit_started = false;
  int exit_code = 0;
  // Set from any thread by AppHandle::set_exit_code; overrides every exit request's code.
  static constexpr int kNoFixedExitCode = -1;
  std::atomic<int> fixed_exit_code{kNoFixedExitCode};
  int final_exit_code() const {
    int fixed = fixed_exit_code.load();
    return fixed != kNoFixedExitCode ? fixed : exit_code;
  }
  RunEventHandler run_handler;

  // Main thread: raises the exit request once, lets handlers see it, closes the
  // windows and ends the loop.
  void begin_exit(int code);
  // Main thread: hands an event to every facility, then to the application.
  void emit(const RunEvent& event);
  AppHandle handle() { return AppHandle(shared_from_this()); }
};

// Routes one raw message from a page. Messages from anything but the top frame of the
// embedded page's origin, or without the window's page key, are dropped unanswered.
void dispatch_page_message(AppCore& core, const std::string& window_label,
                           const std::string& page_key, const std::string& raw,
                           const std::string& document_url, bool main_frame,
                           PageScriptSink page);

// The document-start script that defines window.__OVFW__ for one page key.
std::string bridge_script(const std::string& page_key);
// The script that hands an event to the page's listeners of that name.
std::string emit_script(const std::string& event, const Json& payload);
// 32 hex characters from the system's random source.
std::string random_key();

[[noreturn]] void exit_process(int code);

}  // namespace fw::detail

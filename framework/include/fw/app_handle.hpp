#pragma once
// The application handle: a cheap, copyable, thread-safe reference to the running
// application. Handlers, facilities and tasks all reach the application through it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "fw/fault.hpp"
#include "fw/result.hpp"

namespace fw {

struct Config;
struct PackageInfo;
class Plugin;
class Window;

namespace detail {
struct AppCore;
std::string type_display_name(std::type_index type);
}  // namespace detail

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

  // Managed state registered with Builder::manage<T>. Asking for a type that was never
  // registered is a programming fault: it stops the asking operation (fw::Fault).
  template <typename T>
  T& state() const {
    void* p = state_ptr(typeid(T));
    if (!p) {
      fault("state not managed for type `" + detail::type_display_name(typeid(T)) +
            "`; register it with Builder::manage before using it");
    }
    return *static_cast<T*>(p);
  }

  template <typename T>
  T* try_state() const {
    return static_cast<T*>(state_ptr(typeid(T)));
  }

  // A registered facility by its type, or null.
  template <typename P>
  std::shared_ptr<P> plugin() const {
    for (const auto& p : plugins()) {
      if (auto typed = std::dynamic_pointer_cast<P>(p)) return typed;
    }
    return nullptr;
  }

  std::optional<Window> get_window(std::string_view label) const;

  // Asks the application to exit with `code`. The run-event handler sees ExitRequested
  // with the code on the main thread, then the loop ends and the process exits with
  // it. Safe from any thread. When the loop is already gone, the process ends at once.
  void exit(int code) const;

  // Exit request with kRestartExitCode: the exit handling runs as on any exit, then the
  // executable is started again with the same arguments.
  void restart() const;

  // Fixes the code the process ends with, whichever exit request ends it: one raised
  // with another code, a terminate signal, the last window closed. For a start that
  // has failed, which must end with its failure code on every road. Any thread.
  void set_exit_code(int code) const;

  // Runs `fn` on the main thread (queued; returns at once).
  void run_on_main(std::function<void()> fn) const;
  bool on_main_thread() const;

  // Releases windows and the web engine before the process ends by another road
  // (an installer taking over). Blocks until done. No exit request is raised.
  void cleanup_before_exit() const;

  const Config& config() const;
  const PackageInfo& package_info() const;
  // The process's command-line arguments after the program path.
  const std::vector<std::string>& args() const;
  // The folder that holds the executable.
  Result<std::filesystem::path> resource_dir() const;

  const std::vector<std::shared_ptr<Plugin>>& plugins() const;

  explicit operator bool() const { return core_ != nullptr; }
  const std::shared_ptr<detail::AppCore>& core() const { return core_; }

 private:
  void* state_ptr(std::type_index type) const;
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace fw

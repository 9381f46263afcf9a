#pragma once
// The application builder. Facilities, the invoke handler, managed state and the setup
// hook are registered in the order the application needs; build() creates the event
// loop and sets the facilities up in registration order.
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "fw/app.hpp"
#include "fw/app_handle.hpp"
#include "fw/assets.hpp"
#include "fw/config.hpp"
#include "fw/fault.hpp"
#include "fw/ipc.hpp"
#include "fw/plugin.hpp"
#include "fw/result.hpp"

namespace fw {

namespace platform {
class Platform;
}

// Everything the application is made from besides code: configuration, package
// information and the embedded front-end.
struct Context {
  Config config;
  PackageInfo package;
  EmbeddedAssets assets;
  std::span<const std::uint8_t> default_window_icon;  // PNG bytes; empty: no icon
};

// Creates the context on a dedicated thread ("ctx-generate", 8 MiB stack) and waits
// for it. If the thread cannot be started or `make` fails, the process ends with exit
// code 101 after one line on stderr.
Context generate_context(std::function<Result<Context>()> make);

using SetupHook = std::function<Result<void>(const AppHandle& app)>;

class Builder {
 public:
  Builder();

  Builder& plugin(std::shared_ptr<Plugin> facility);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  // The permission check for facility commands; without one every facility command is
  // refused.
  Builder& command_gate(std::shared_ptr<const CommandGate> gate);
  // The platform to run on; the default is the desktop platform of this build.
  Builder& platform(std::shared_ptr<platform::Platform> platform);
  // The process's arguments after the program path (default: none).
  Builder& args(std::vector<std::string> args);

  // Registers one value of type T, constructed from `ctor_args`. A type registered
  // twice is a programming fault (fw::Fault).
  template <typename T, typename... A>
  Builder& manage(A&&... ctor_args) {
    auto value = std::make_shared<T>(std::forward<A>(ctor_args)...);
    return manage_erased(typeid(T), std::shared_ptr<void>(value, value.get()));
  }

  // What was registered, in order: "plugin:<name>", "invoke_handler",
  // "manage:<type>", "setup", "command_gate".
  const std::vector<std::string>& registration_log() const { return log_; }

  // Creates the event loop, registers the private scheme for the embedded front-end,
  // sets every facility up in registration order. An error names the failing step.
  Result<App> build(Context context);

 private:
  Builder& manage_erased(std::type_index type, std::shared_ptr<void> value);

  std::shared_ptr<detail::AppCore> core_;
  std::vector<std::string> log_;
};

}  // namespace fw

#pragma once
// A facility: a name, a set-up step run while the application is built (in registration
// order), a table of page commands "plugin:<name>|<command>" and a view of run events.
#include <functional>
#include <map>
#include <string>

#include "fw/app_handle.hpp"
#include "fw/ipc.hpp"
#include "fw/json.hpp"
#include "fw/result.hpp"
#include "fw/run_event.hpp"

namespace fw {

class Plugin {
 public:
  using Command = std::function<void(Invoke& invoke)>;

  explicit Plugin(std::string name) : name_(std::move(name)) {}
  virtual ~Plugin() = default;
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const std::string& name() const { return name_; }

  // Runs on the main thread while the application is built. `settings` is the
  // facility's section of the configuration's plugin settings, or null. An error
  // fails the build.
  virtual Result<void> setup(const AppHandle& app, const Json& settings) {
    (void)app;
    (void)settings;
    return {};
  }

  // Every run event, on the main thread, before the application's own handler.
  virtual void on_run_event(const AppHandle& app, const RunEvent& event) {
    (void)app;
    (void)event;
  }

  // Script run at the start of every document of the embedded page, after the bridge
  // has been defined. Empty: none.
  virtual std::string init_script() const { return {}; }

  // The command by its name after the '|', or null.
  const Command* find_command(const std::string& command) const {
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : &it->second;
  }
  const std::map<std::string, Command>& commands() const { return commands_; }

 protected:
  void command(std::string name, Command fn) { commands_[std::move(name)] = std::move(fn); }

 private:
  std::string name_;
  std::map<std::string, Command> commands_;
};

}  // namespace fw

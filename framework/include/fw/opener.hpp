#pragma once
// Opener facility: opens an address in the system's default browser. The address is
// handed to the desktop's launcher as one value, never through a shell.
#include <string>

#include "fw/app_handle.hpp"
#include "fw/plugin.hpp"
#include "fw/result.hpp"

namespace fw {

class Opener final : public Plugin {
 public:
  Opener();
  Result<void> setup(const AppHandle& app, const Json& settings) override;
  // Links that would open a new window (target "_blank", or a click with Ctrl or Shift
  // held) on mailto and tel addresses are handed to the "open_url" command, subject to
  // the page's permissions. Web addresses take the engine's road through the window's
  // navigation guard, which opens an outside one in the system browser.
  std::string init_script() const override;
  Result<void> open_url(const std::string& url) const;

 private:
  AppHandle app_;
};

namespace opener {
// Through the registered opener facility; an error when there is none.
Result<void> open_url(const AppHandle& app, const std::string& url);
}  // namespace opener

}  // namespace fw

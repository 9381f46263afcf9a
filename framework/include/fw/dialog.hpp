#pragma once
// Message-dialog facility: a message box with a title, a text and an OK button.
// blocking_show waits on the calling thread until the user closes the box, while the
// event loop keeps running (the box is shown on the main thread).
#include <functional>
#include <string>

#include "fw/app_handle.hpp"
#include "fw/plugin.hpp"
#include "fw/result.hpp"

namespace fw {

class Dialog final : public Plugin {
 public:
  Dialog();
  Result<void> setup(const AppHandle& app, const Json& settings) override;

  // Returns when the user has closed the box. From the main thread it runs a nested
  // loop; from any other thread it waits without holding the loop.
  Result<void> blocking_show(const std::string& title, const std::string& text) const;
  void show(const std::string& title, const std::string& text,
            std::function<void()> on_closed = {}) const;

 private:
  AppHandle app_;
};

namespace dialog {
// Through the registered message-dialog facility.
Result<void> blocking_message(const AppHandle& app, const std::string& title,
                              const std::string& text);
}  // namespace dialog

}  // namespace fw

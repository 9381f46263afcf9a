#include "fw/process_control.hpp"

namespace fw {

ProcessControl::ProcessControl() : Plugin("process") {
  command("restart", [](Invoke& invoke) {
    // Answered first: the page's call returns, then the exit handling runs and the
    // executable starts again.
    invoke.resolver.resolve(nullptr);
    invoke.app.restart();
  });
  command("exit", [](Invoke& invoke) {
    int code = 0;
    if (auto it = invoke.request.args.find("code"); it != invoke.request.args.end()) {
      if (!it->is_number_integer()) {
        invoke.resolver.reject("invalid args `code` for command `exit`");
        return;
      }
      code = it->get<int>();
    }
    invoke.resolver.resolve(nullptr);
    invoke.app.exit(code);
  });
}

}  // namespace fw

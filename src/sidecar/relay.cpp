#include "relay.hpp"

#include <string>
#include <variant>

#include "console.hpp"
#include "utf8.hpp"

namespace ov::sidecar {

namespace fp = fw::process;

void pump_sidecar_output(SidecarEvents events) {
  while (auto event = events.recv()) {
    if (auto* p = std::get_if<fp::StdoutPiece>(&*event)) {
      console::out("[sidecar] " + utf8_lossy(p->bytes));
    } else if (auto* p = std::get_if<fp::StderrPiece>(&*event)) {
      console::err("[sidecar] " + utf8_lossy(p->bytes));
    } else if (auto* p = std::get_if<fp::ErrorEvent>(&*event)) {
      console::err("[sidecar] error: " + p->message + "\n");
      return;
    } else if (auto* p = std::get_if<fp::Terminated>(&*event)) {
      std::string code = p->code ? "Some(" + std::to_string(*p->code) + ")" : "None";
      console::out("[sidecar] terminated code=" + code + "\n");
      return;
    }
  }
}

}  // namespace ov::sidecar

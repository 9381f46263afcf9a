/*
 * Drains the back end's event queue on the calling thread, turning each output piece into valid
 * UTF-8 before it is printed and remembered. The loop ends on an error event, on termination or
 * when the queue gives nothing more.
 */
#include "relay.hpp"

#include <string>
#include <variant>

#include "console.hpp"
#include "utf8.hpp"

namespace ov::sidecar {

namespace fp = fw::process;

void pump_sidecar_output(SidecarEvents events, std::shared_ptr<RelayTail> tail) {
  struct StopNotice {
    // A destructor reports the stop on every way out, exceptions included, so last_line need not
    // wait out its limit. The raw pointer stays valid because the tail parameter outlives this
    // local.
    RelayTail* tail;
    ~StopNotice() {
      if (tail) tail->stopped();
    }
  } stop_notice{tail.get()};
  auto relayed = [&](std::string text) {
    if (tail) tail->note(text);
    return text;
  };
  while (auto event = events.recv()) {
    if (auto* p = std::get_if<fp::StdoutPiece>(&*event)) {
      console::out("[sidecar] " + relayed(utf8_lossy(p->bytes)));
    } else if (auto* p = std::get_if<fp::StderrPiece>(&*event)) {
      console::err("[sidecar] " + relayed(utf8_lossy(p->bytes)));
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

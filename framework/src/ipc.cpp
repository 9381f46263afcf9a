/*
 * Carries commands from a web page to native code and sends answers back as scripts given to the
 * page's sink. dispatch_page_message() filters a raw message, builds an Invoke and passes it to
 * route(), which picks a plugin command or the application's handler. The answer goes through an
 * InvokeResolver, whose sink calls __resolve in the page with the request's id; channels and
 * events use __channel and __emit in the same way. bridge_script() supplies the page's side, and
 * its key must equal the page_key given to dispatch_page_message(), or the messages are dropped.
 */
#include "fw/ipc.hpp"

#include <sodium.h>

#include <atomic>
#include <charconv>
#include <mutex>

#include "fw/detail/core.hpp"
#include "fw/async.hpp"
#include "fw/fault.hpp"
#include "fw/url.hpp"

namespace fw {

bool is_app_origin(std::string_view origin) { return origin == kAppOrigin; }

std::string command_not_allowed_message(std::string_view full_command) {
  return "Command " + std::string(full_command) + " not allowed by ACL";
}

std::string command_not_found_message(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// State shared by the copies of one resolver. A request is answered at most once, and when the
// last copy goes away unanswered the destructor rejects it, so the page's promise doesn't stay
// pending.
struct InvokeResolver::Shared {
  Sink sink;
  std::atomic<bool> answered{false};
  ~Shared() {
    if (!answered.exchange(true) && sink) sink(false, Json("command ended without an answer"));
  }
};

InvokeResolver::InvokeResolver(Sink sink) : shared_(std::make_shared<Shared>()) {
  shared_->sink = std::move(sink);
}

void InvokeResolver::resolve(const Json& value) const {
  // exchange() claims the answer atomically: of two threads answering at once, one sees false and
  // calls the sink, the other does nothing.
  if (shared_ && !shared_->answered.exchange(true) && shared_->sink) shared_->sink(true, value);
}

void InvokeResolver::reject(const std::string& message) const {
  if (shared_ && !shared_->answered.exchange(true) && shared_->sink) shared_->sink(false, Json(message));
}

bool InvokeResolver::answered() const { return shared_ && shared_->answered.load(); }

Result<Channel> Channel::from_arg(const Json& arg, const Invoke& invoke) {
  static constexpr std::string_view prefix = "__CHANNEL__:";
  if (!arg.is_string()) return err("expected a channel");
  const std::string& text = arg.get_ref<const std::string&>();
  if (text.rfind(prefix, 0) != 0) return err("expected a channel");
  std::uint64_t id = 0;
  const char* first = text.data() + prefix.size();
  const char* last = text.data() + text.size();
  auto [p, ec] = std::from_chars(first, last, id);
  // "__CHANNEL__:7" gives id 7; "__CHANNEL__:7x" fails because parsing stops before the end, and a
  // number beyond 64 bits fails through ec.
  if (ec != std::errc() || p != last || first == last) return err("invalid channel id");
  if (!invoke.page) return err("the command has no page to answer");
  return Channel(id, invoke.page);
}

void Channel::send(const Json& message) const {
  page_("window.__OVFW__&&window.__OVFW__.__channel(" + std::to_string(id_) + "," +
        to_json_text(message) + ")");
}

namespace detail {

// Gives 16 random bytes as 32 lowercase hex digits, high half first: byte 0xAF becomes "af".
std::string random_key() {
  if (sodium_init() < 0) {
    // Without a random source no key is secret: nothing can run safely.
    report_fault("the random source is unavailable");
    exit_process(101);
  }
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

namespace {

// Call only from inside a catch block: the bare throw raises the current exception again so that
// its type can be sorted out here. If the command had already answered, reject() does nothing and
// the fault is only reported.
void answer_fault(const InvokeResolver& resolver) {
  try {
    throw;
  } catch (const Fault& f) {
    report_fault(f.what());
    resolver.reject(f.what());
  } catch (const std::exception& e) {
    report_fault(e.what());
    resolver.reject(e.what());
  }
}

void route(AppCore& core, Invoke& invoke) {
  const std::string& cmd = invoke.request.cmd;
  static constexpr std::string_view prefix = "plugin:";
  if (cmd.rfind(prefix, 0) == 0) {
    // Facility commands pass the permission check first, so an unknown facility
    // command is refused exactly like a known one that is not granted.
    if (!core.gate || !core.gate->allows(cmd, invoke.request.origin, invoke.request.window_label)) {
      invoke.resolver.reject(command_not_allowed_message(cmd));
      return;
    }
    // "plugin:opener|open_url" has its bar at 13, so the facility is the 6 characters from 7,
    // "opener", and the command is "open_url".
    auto bar = cmd.find('|');
    if (bar == std::string::npos) {
      invoke.resolver.reject(command_not_found_message(cmd));
      return;
    }
    std::string facility = cmd.substr(prefix.size(), bar - prefix.size());
    std::string name = cmd.substr(bar + 1);
    // A plugin of the right name that lacks the command does not end the search; a later one of
    // the same name may have it.
    for (const auto& plugin : core.plugins) {
      if (plugin->name() != facility) continue;
      if (const auto* fn = plugin->find_command(name)) {
        (*fn)(invoke);
        return;
      }
    }
    invoke.resolver.reject(command_not_found_message(cmd));
    return;
  }
  // Application commands are not gated.
  if (!core.invoke_handler || !core.invoke_handler(invoke)) {
    invoke.resolver.reject(command_not_found_message(cmd));
  }
}

}  // namespace

// Drops, without an answer, whatever does not come from the main frame of an application page with
// the right key and a usable id and command. After these checks, a refused or unknown command is
// answered with a rejection.
void dispatch_page_message(AppCore& core, const std::string& window_label,
                           const std::string& page_key, const std::string& raw,
                           const std::string& document_url, bool main_frame,
                           PageScriptSink page) {
  if (!main_frame) return;
  auto url = Url::parse(document_url);
  if (!url) return;
  std::string origin = url->origin();
  if (!is_app_origin(origin)) return;

  // With exceptions off, bad JSON comes back as a discarded value instead of throwing, which
  // matters because this runs outside the try below.
  Json msg = Json::parse(raw, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return;
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() || key->get_ref<const std::string&>() != page_key) return;
  auto id = msg.find("id");
  auto cmd = msg.find("cmd");
  if (id == msg.end() || !id->is_number_unsigned() || cmd == msg.end() || !cmd->is_string()) return;
  std::uint64_t request_id = id->get<std::uint64_t>();

  Invoke invoke;
  invoke.app = core.handle();
  invoke.request.cmd = cmd->get<std::string>();
  invoke.request.origin = origin;
  invoke.request.window_label = window_label;
  // Missing or null args leave the request's default value in place.
  if (auto args = msg.find("args"); args != msg.end() && !args->is_null()) invoke.request.args = *args;
  invoke.page = page;
  // The lambda holds its own copies of page and id, so a command may answer after this function
  // has returned.
  invoke.resolver = InvokeResolver([page, request_id](bool ok, const Json& payload) {
    page("window.__OVFW__&&window.__OVFW__.__resolve(" + std::to_string(request_id) + "," +
         (ok ? "true" : "false") + "," + to_json_text(payload) + ")");
  });
  try {
    route(core, invoke);
  } catch (...) {
    answer_fault(invoke.resolver);
  }
}

std::string emit_script(const std::string& event, const Json& payload) {
  return "window.__OVFW__&&window.__OVFW__.__emit(" + to_json_text(Json(event)) + "," + to_json_text(payload) + ")";
}

// The key is pasted unescaped between double quotes, so it must hold no quote, backslash or line
// break; the hex digits of random_key() fit.
std::string bridge_script(const std::string& page_key) {
  // Defined once per document, frozen and non-writable, so later scripts can neither
  // replace the answer functions nor read the key out of the closure.
  return R"JS((function () {
  if (window.__OVFW__) return;
  var KEY = ")JS" + page_key + R"JS(";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.ovfw;
  var nextId = 1, nextChannel = 1;
  var pending = new Map(), channels = new Map(), listeners = new Map();
  function Channel(onmessage) {
    this.id = nextChannel++;
    this.onmessage = typeof onmessage === "function" ? onmessage : function () {};
    channels.set(this.id, this);
  }
  Channel.prototype.toJSON = function () { return "__CHANNEL__:" + this.id; };
  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        port.postMessage(JSON.stringify({ id: id, cmd: String(cmd), args: args === undefined ? {} : args, key: KEY }));
      } catch (e) {
        pending.delete(id);
        reject(String((e && e.message) || e));
      }
    });
  }
  function resolveAnswer(id, ok, payload) {
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(payload);
    else p.reject(typeof payload === "string" ? payload : JSON.stringify(payload));
  }
  function channelMessage(id, message) {
    var c = channels.get(id);
    if (!c) return;
    try { c.onmessage(message); } catch (e) { console.error(e); }
  }
  function listen(event, handler) {
    var name = String(event);
    if (typeof handler !== "function") return function () {};
    if (!listeners.has(name)) listeners.set(name, new Set());
    var set = listeners.get(name), entry = function (payload) { handler(payload); };
    set.add(entry);
    return function () { set.delete(entry); };
  }
  function emitted(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, "__OVFW__", {
    value: Object.freeze({ invoke: invoke, Channel: Channel, listen: listen,
                           __resolve: resolveAnswer, __channel: channelMessage, __emit: emitted }),
    writable: false,
    configurable: false,
    enumerable: false
  });
})();
)JS";
}

}  // namespace detail
}  // namespace fw

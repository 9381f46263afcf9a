#pragma once
// Commands from the page. The page calls window.__OVFW__.invoke(cmd, args); the
// framework hands application commands (plain names) to the invoke handler and facility
// commands ("plugin:<facility>|<command>") to the facility, after the command gate.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fw/app_handle.hpp"
#include "fw/json.hpp"
#include "fw/result.hpp"

namespace fw {

// The private host name under which the framework serves the embedded page, and the
// one origin the page has on this platform: the private scheme here, the private host
// name where the engine serves the page over http (Windows). Nothing else is local.
inline constexpr std::string_view kPrivateHostName = "ovfw.localhost";
#ifdef _WIN32
inline constexpr std::string_view kAppOrigin = "http://ovfw.localhost";
#else
inline constexpr std::string_view kAppOrigin = "ovfw://localhost";
#endif

// True for the origin under which this platform serves the embedded page.
bool is_app_origin(std::string_view origin);

// Thread-safe delivery of script to the document that sent a request. Scripts meant
// for a document that has since been replaced are dropped.
using PageScriptSink = std::function<void(std::string script)>;

// Answers one command exactly once, from any thread, now or later. A resolver dropped
// without an answer rejects, so the page never waits forever.
class InvokeResolver {
 public:
  using Sink = std::function<void(bool ok, const Json& payload)>;
  InvokeResolver() = default;
  explicit InvokeResolver(Sink sink);

  void resolve(const Json& value) const;
  void reject(const std::string& message) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

struct InvokeRequest {
  std::string cmd;           // "local_api_credentials", "plugin:updater|check"
  Json args = Json::object();
  std::string origin;        // origin of the calling document, e.g. "ovfw://localhost"
  std::string window_label;  // "main"
};

struct Invoke {
  AppHandle app;
  InvokeRequest request;
  InvokeResolver resolver;
  PageScriptSink page;       // for channels back to the same document
};

// The application's own commands. Returns false for a name it does not handle; the
// framework then answers "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke& invoke)>;

// A page-side channel passed as an argument ("__CHANNEL__:<id>"): messages sent to it
// reach `onmessage` of the page's Channel object. send() is safe from any thread.
class Channel {
 public:
  static Result<Channel> from_arg(const Json& arg, const Invoke& invoke);
  Channel(std::uint64_t id, PageScriptSink page) : id_(id), page_(std::move(page)) {}

  std::uint64_t id() const { return id_; }
  void send(const Json& message) const;

 private:
  std::uint64_t id_;
  PageScriptSink page_;
};

// The permission check in front of every facility command.
class CommandGate {
 public:
  virtual ~CommandGate() = default;
  virtual bool allows(std::string_view full_command, std::string_view origin,
                      std::string_view window_label) const = 0;
};

// Refuses every facility command: what an application gets until it grants some.
class DenyAllGate final : public CommandGate {
 public:
  bool allows(std::string_view, std::string_view, std::string_view) const override { return false; }
};

// The framework's answers for refused and unknown commands.
std::string command_not_allowed_message(std::string_view full_command);
std::string command_not_found_message(std::string_view command);

}  // namespace fw
